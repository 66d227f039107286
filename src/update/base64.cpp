#include "update/base64.hpp"
#include "update/base64_encoders.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(VEXA_BASE64_X86)
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define VEXA_TARGET(features)
#else
#define VEXA_TARGET(features) __attribute__((target(features)))
#endif
#endif

namespace base64_encoders {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12 input bits, so three bytes take two lookups.
struct PairTable {
	std::array<char, 2 * 4096> chars{};
	constexpr PairTable()
	{
		for (unsigned bits = 0; bits < 4096; ++bits) {
			chars[2 * bits] = alphabet[bits >> 6];
			chars[2 * bits + 1] = alphabet[bits & 63];
		}
	}
};

constexpr PairTable pairs;

inline void put_pair(char *out, uint32_t bits)
{
	std::memcpy(out, &pairs.chars[2 * bits], 2);
}

// The last one or two bytes, with their padding.
void encode_tail(const unsigned char *in, size_t size, char *out)
{
	if (size == 0)
		return;
	const uint32_t first = in[0];
	const uint32_t second = size > 1 ? in[1] : 0;
	out[0] = alphabet[first >> 2];
	out[1] = alphabet[((first & 3) << 4) | (second >> 4)];
	out[2] = size > 1 ? alphabet[(second & 15) << 2] : '=';
	out[3] = '=';
}

} // namespace

// Eight bytes read at once hold two groups of three; compilers turn the shifts into one
// byte swap.
inline uint64_t load_big_endian(const unsigned char *in)
{
	return (uint64_t(in[0]) << 56) | (uint64_t(in[1]) << 48) | (uint64_t(in[2]) << 40) | (uint64_t(in[3]) << 32) |
	       (uint64_t(in[4]) << 24) | (uint64_t(in[5]) << 16) | (uint64_t(in[6]) << 8) | uint64_t(in[7]);
}

void encode_scalar(const unsigned char *in, size_t size, char *out)
{
	size_t i = 0;
	for (; i + 8 <= size; i += 6, out += 8) {
		const uint64_t bits = load_big_endian(in + i);
		put_pair(out, uint32_t(bits >> 52) & 0xfff);
		put_pair(out + 2, uint32_t(bits >> 40) & 0xfff);
		put_pair(out + 4, uint32_t(bits >> 28) & 0xfff);
		put_pair(out + 6, uint32_t(bits >> 16) & 0xfff);
	}
	for (; i + 3 <= size; i += 3, out += 4) {
		const uint32_t bits = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
		put_pair(out, bits >> 12);
		put_pair(out + 2, bits & 0xfff);
	}
	encode_tail(in + i, size - i, out);
}

#if defined(VEXA_BASE64_X86)

namespace {

// Twelve bytes in each 128-bit lane (the lane's first twelve) become sixteen characters.
// Each group of three bytes b0 b1 b2 is spread over 32 bits as b1 b0 b2 b1, so that the
// four 6-bit indices can be cut out with two 16-bit multiplies, then each index gets the
// offset of its alphabet range added, the offset chosen by a byte shuffle.
VEXA_TARGET("ssse3") inline __m128i indices_of(__m128i bytes)
{
	const __m128i spread =
		_mm_shuffle_epi8(bytes, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
	const __m128i first_third =
		_mm_mulhi_epu16(_mm_and_si128(spread, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
	const __m128i second_fourth =
		_mm_mullo_epi16(_mm_and_si128(spread, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
	return _mm_or_si128(first_third, second_fourth);
}

VEXA_TARGET("ssse3") inline __m128i characters_of(__m128i indices)
{
	// Range number: 0 for a-z, 1..10 for the digits, 11 for "+", 12 for "/", 13 for A-Z.
	__m128i range = _mm_subs_epu8(indices, _mm_set1_epi8(51));
	const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
	range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
	const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
					      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
	return _mm_add_epi8(indices, _mm_shuffle_epi8(offsets, range));
}

VEXA_TARGET("avx2") inline __m256i indices_of(__m256i bytes)
{
	const __m256i spread =
		_mm256_shuffle_epi8(bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2,
							    1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
	const __m256i first_third = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0fc0fc00)),
						       _mm256_set1_epi32(0x04000040));
	const __m256i second_fourth = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003f03f0)),
							 _mm256_set1_epi32(0x01000010));
	return _mm256_or_si256(first_third, second_fourth);
}

VEXA_TARGET("avx2") inline __m256i characters_of(__m256i indices)
{
	__m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
	const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
	range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
	const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
						 '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
						 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
						 '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
	return _mm256_add_epi8(indices, _mm256_shuffle_epi8(offsets, range));
}

#if defined(_MSC_VER) && !defined(__clang__)
struct CpuFeatures {
	bool ssse3 = false;
	bool avx2 = false;
	CpuFeatures()
	{
		int regs[4];
		__cpuid(regs, 0);
		const int highest = regs[0];
		__cpuid(regs, 1);
		ssse3 = (regs[2] & (1 << 9)) != 0;
		// AVX registers are usable only when the system saves them (OSXSAVE, then XCR0).
		const bool os_saves_avx = (regs[2] & (1 << 27)) && (regs[2] & (1 << 28)) && (_xgetbv(0) & 6) == 6;
		if (highest >= 7 && os_saves_avx) {
			__cpuidex(regs, 7, 0);
			avx2 = (regs[1] & (1 << 5)) != 0;
		}
	}
};

bool has_ssse3()
{
	static const CpuFeatures features;
	return features.ssse3;
}

bool has_avx2()
{
	static const CpuFeatures features;
	return features.avx2;
}
#else
// The explicit init makes these safe in static initializers, which may run before libgcc's own.
bool has_ssse3()
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("ssse3");
}

bool has_avx2()
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("avx2");
}
#endif

} // namespace

VEXA_TARGET("ssse3") void encode_ssse3(const unsigned char *in, size_t size, char *out)
{
	size_t i = 0;
	// Each step reads sixteen bytes and uses twelve.
	for (; i + 16 <= size; i += 12, out += 16) {
		const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out), characters_of(indices_of(bytes)));
	}
	encode_scalar(in + i, size - i, out);
}

VEXA_TARGET("avx2") void encode_avx2(const unsigned char *in, size_t size, char *out)
{
	size_t i = 0;
	// Twelve bytes per lane: the upper lane starts twelve bytes in, each lane reads sixteen.
	for (; i + 28 <= size; i += 24, out += 32) {
		const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
		const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 12));
		const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
		_mm256_storeu_si256(reinterpret_cast<__m256i *>(out), characters_of(indices_of(bytes)));
	}
	encode_ssse3(in + i, size - i, out);
}

#endif

std::vector<NamedEncoder> supported_encoders()
{
	std::vector<NamedEncoder> encoders{{"scalar", encode_scalar}};
#if defined(VEXA_BASE64_X86)
	if (has_ssse3())
		encoders.push_back({"ssse3", encode_ssse3});
	if (has_ssse3() && has_avx2())
		encoders.push_back({"avx2", encode_avx2});
#endif
	return encoders;
}

Encoder fastest_encoder()
{
	static const Encoder fastest = supported_encoders().back().encode;
	return fastest;
}

} // namespace base64_encoders

size_t base64_size(size_t byte_count)
{
	return (byte_count + 2) / 3 * 4;
}

void base64_encode_to(std::string_view bytes, char *out)
{
	base64_encoders::fastest_encoder()(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out);
}

bool base64_equals(std::string_view bytes, std::string_view encoded)
{
	if (base64_size(bytes.size()) != encoded.size())
		return false;
	// A multiple of three bytes, so only the last piece carries padding.
	constexpr size_t piece_bytes = 12 * 1024;
	char piece[piece_bytes / 3 * 4];
	const base64_encoders::Encoder encode = base64_encoders::fastest_encoder();
	const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
	for (size_t done = 0; done < bytes.size(); done += piece_bytes) {
		const size_t count = std::min(piece_bytes, bytes.size() - done);
		const size_t length = base64_size(count);
		encode(in + done, count, piece);
		if (std::memcmp(piece, encoded.data() + done / 3 * 4, length) != 0)
			return false;
	}
	return true;
}

namespace {

// The value of each character of the alphabet; 64 for every other byte.
struct DecodeTable {
	std::array<unsigned char, 256> values{};
	constexpr DecodeTable()
	{
		for (unsigned char &value : values)
			value = 64;
		for (unsigned index = 0; index < 64; ++index)
			values[static_cast<unsigned char>(base64_encoders::alphabet[index])] =
				static_cast<unsigned char>(index);
	}
};

constexpr DecodeTable decode_table;

} // namespace

bool base64_decode(std::string_view encoded, std::string &out)
{
	if (encoded.size() % 4 != 0)
		return false;
	size_t padding = 0;
	while (padding < 2 && padding < encoded.size() && encoded[encoded.size() - 1 - padding] == '=')
		++padding;
	std::string bytes(encoded.size() / 4 * 3 - padding, '\0');
	size_t written = 0;
	for (size_t at = 0; at < encoded.size(); at += 4) {
		uint32_t group = 0;
		const bool last = at + 4 == encoded.size();
		for (size_t k = 0; k < 4; ++k) {
			const bool pad = last && k >= 4 - padding;
			const unsigned char value =
				pad ? 0 : decode_table.values[static_cast<unsigned char>(encoded[at + k])];
			if (value == 64)
				return false;
			group = group << 6 | value;
		}
		for (size_t k = 0; k < 3 && written < bytes.size(); ++k)
			bytes[written++] = static_cast<char>(group >> (16 - 8 * k));
	}
	out = std::move(bytes);
	return true;
}
