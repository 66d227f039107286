// The encoder must give exactly Qt's base64, on every processor path; the decoder takes it back.

#include "update/base64.hpp"
#include "update/base64_encoders.hpp"

#include <gtest/gtest.h>

#include <QByteArray>

#include <random>
#include <string>

namespace {

std::string random_bytes(size_t size, unsigned seed)
{
	std::mt19937 generator(seed);
	std::uniform_int_distribution<int> byte(0, 255);
	std::string bytes(size, '\0');
	for (char &c : bytes)
		c = static_cast<char>(byte(generator));
	return bytes;
}

std::string qt_base64(const std::string &bytes)
{
	const QByteArray encoded =
		QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
	return encoded.toStdString();
}

std::string encode_with(base64_encoders::Encoder encode, const std::string &bytes)
{
	// Guard bytes after the encoding catch a write past its end.
	std::string out(base64_size(bytes.size()) + 64, '#');
	encode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out.data());
	EXPECT_EQ(out.substr(base64_size(bytes.size())), std::string(64, '#'));
	out.resize(base64_size(bytes.size()));
	return out;
}

TEST(Base64, EveryEncoderMatchesQtForEveryShortLength)
{
	const std::string bytes = random_bytes(400, 1);
	for (const auto &encoder : base64_encoders::supported_encoders()) {
		SCOPED_TRACE(encoder.name);
		for (size_t size = 0; size <= bytes.size(); ++size) {
			// Read from an exact-size copy, so that reading past the input would be caught
			// by the address sanitizer.
			const std::string input = bytes.substr(0, size);
			ASSERT_EQ(encode_with(encoder.encode, input), qt_base64(input)) << "length " << size;
		}
	}
}

TEST(Base64, EveryEncoderMatchesQtOnAFullSizeArchive)
{
	const std::string bytes = random_bytes(16 * 1024 * 1024, 2);
	const std::string expected = qt_base64(bytes);
	for (const auto &encoder : base64_encoders::supported_encoders()) {
		SCOPED_TRACE(encoder.name);
		EXPECT_TRUE(encode_with(encoder.encode, bytes) == expected);
	}
}

TEST(Base64, EveryByteValueInEveryPosition)
{
	// Each byte value at each of the three positions of a group, so every character
	// and every range boundary of the alphabet comes out.
	std::string bytes;
	for (int value = 0; value < 256; ++value)
		for (int position = 0; position < 3; ++position)
			bytes += std::string(static_cast<size_t>(position), '\x5a') + static_cast<char>(value) +
				 std::string(static_cast<size_t>(2 - position), '\xa5');
	for (const auto &encoder : base64_encoders::supported_encoders()) {
		SCOPED_TRACE(encoder.name);
		EXPECT_EQ(encode_with(encoder.encode, bytes), qt_base64(bytes));
	}
}

// Exactly base64_size characters, and pieces of whole three-byte groups join into the
// encoding of the whole: the cached archive is encoded so, piece by piece.
TEST(Base64, EncodeToWritesExactlyTheEncodingInJoinablePieces)
{
	const std::string bytes = random_bytes(1000, 3);
	for (const size_t piece : {size_t(3), size_t(999), bytes.size()}) {
		SCOPED_TRACE(piece);
		std::string out(base64_size(bytes.size()) + 2, '#');
		for (size_t offset = 0; offset < bytes.size(); offset += piece)
			base64_encode_to(std::string_view(bytes).substr(offset, piece), out.data() + offset / 3 * 4);
		EXPECT_EQ(out, qt_base64(bytes) + "##");
	}
	std::string untouched = "#";
	base64_encode_to({}, untouched.data());
	EXPECT_EQ(untouched, "#");
	EXPECT_EQ(base64_size(0), 0u);
	EXPECT_EQ(base64_size(1), 4u);
	EXPECT_EQ(base64_size(3), 4u);
	EXPECT_EQ(base64_size(4), 8u);
}

TEST(Base64, EqualsComparesWithTheEncoding)
{
	// Sizes around the comparison's piece size, where a piece boundary could be misplaced.
	for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(12287), size_t(12288), size_t(12289),
			    size_t(100000)}) {
		SCOPED_TRACE(size);
		const std::string bytes = random_bytes(size, 4);
		const std::string encoded = qt_base64(bytes);
		EXPECT_TRUE(base64_equals(bytes, encoded));
		if (size == 0) {
			EXPECT_FALSE(base64_equals(bytes, "AAAA"));
			continue;
		}

		std::string last_differs = encoded;
		last_differs.back() = last_differs.back() == 'A' ? 'B' : 'A';
		EXPECT_FALSE(base64_equals(bytes, last_differs));
		std::string first_differs = encoded;
		first_differs.front() = first_differs.front() == 'A' ? 'B' : 'A';
		EXPECT_FALSE(base64_equals(bytes, first_differs));
		EXPECT_FALSE(base64_equals(bytes, encoded.substr(0, encoded.size() - 4)));
		EXPECT_FALSE(base64_equals(bytes, encoded + "AAAA"));
		EXPECT_FALSE(base64_equals(bytes.substr(1), encoded));
	}
}

// The loaded database is stored again from its text, so decoding must give back the bytes
// Qt's encoding was made of, and refuse anything that is not such an encoding.
TEST(Base64, DecodeGivesBackTheBytes)
{
	for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(100000), size_t(100001)}) {
		SCOPED_TRACE(size);
		const std::string bytes = random_bytes(size, 5);
		std::string decoded = "left over";
		ASSERT_TRUE(base64_decode(qt_base64(bytes), decoded));
		EXPECT_TRUE(decoded == bytes);
	}
	for (const char *refused : {"A", "AAA", "AA=A", "A===", "AA*A", "AAAA=AAA", "AAAAA==="}) {
		SCOPED_TRACE(refused);
		std::string untouched = "untouched";
		EXPECT_FALSE(base64_decode(refused, untouched));
		EXPECT_EQ(untouched, "untouched");
	}
}

} // namespace
