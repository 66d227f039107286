/*
 * Builds uncompressed zip archives and filler bytes in memory. Each member's shared header fields
 * go into both its local header and its central directory entry; the directory grows in a string
 * of its own and follows the members, before the end record. The shorter forms all go through the
 * one that takes a list of members.
 */
#include "zip_bytes.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace {

uint32_t crc32(const std::string &bytes)
{
	static const std::array<uint32_t, 256> table = [] {
		std::array<uint32_t, 256> entries{};
		for (uint32_t n = 0; n < 256; ++n) {
			uint32_t c = n;
			for (int k = 0; k < 8; ++k)
				c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
			entries[n] = c;
		}
		return entries;
	}();
	// Starts with all bits set and is inverted at the end, so empty content gives 0.
	uint32_t crc = 0xffffffffu;
	for (const char byte : bytes)
		crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xff] ^ (crc >> 8);
	return crc ^ 0xffffffffu;
}

void put(std::string &out, uint64_t value, size_t width)
{
	// Lowest byte first: 0x031e in 2 bytes becomes 1e 03. Bytes above `width` are dropped.
	for (size_t i = 0; i < width; ++i)
		out += static_cast<char>((value >> (8 * i)) & 0xff);
}

} // namespace

std::string stored_zip(const std::vector<std::pair<std::string, std::string>> &members, const std::string &comment)
{
	std::string archive;
	std::string directory;
	for (const auto &[name, content] : members) {
		std::string common; // version needed, flags, method (stored), time, date, CRC, sizes, name length
		put(common, 10, 2);
		put(common, 0, 2);
		put(common, 0, 2);
		put(common, 0, 2);
		put(common, 0x21, 2);
		put(common, crc32(content), 4);
		put(common, content.size(), 4);
		put(common, content.size(), 4);
		put(common, name.size(), 2);

		directory += std::string("PK\1\2", 4);
		put(directory, 0x031e, 2); // made by: Unix
		directory += common;
		put(directory, 0, 2); // extra length
		put(directory, 0, 2); // comment length
		put(directory, 0, 2); // disk
		put(directory, 0, 2); // internal attributes
		put(directory, 0100644u << 16, 4);
		// Must be read before this member is appended: 0 for the first, 36 for one after a 5-byte
		// member "e" (30 + 1 + 5).
		put(directory, archive.size(), 4); // local header offset
		directory += name;

		archive += std::string("PK\3\4", 4);
		archive += common;
		put(archive, 0, 2); // extra length
		archive += name;
		archive += content;
	}
	const size_t directory_at = archive.size();
	archive += directory;
	archive += std::string("PK\5\6", 4);
	put(archive, 0, 2);
	put(archive, 0, 2);
	put(archive, members.size(), 2);
	put(archive, members.size(), 2);
	put(archive, directory.size(), 4);
	put(archive, directory_at, 4);
	put(archive, comment.size(), 2);
	archive += comment;
	return archive;
}

std::string stored_zip(const std::string &content, const std::string &comment, const std::string &name)
{
	return stored_zip({{name, content}}, comment);
}

std::string stored_zip_of_size(size_t size, char fill)
{
	// The overhead is 100 bytes, so a size of 150 leaves 50 for the content.
	return stored_zip(std::string(size - stored_zip_overhead, fill));
}

std::string noise(size_t size, unsigned seed)
{
	std::mt19937 random(seed);
	std::string bytes(size, '\0');
	for (char &byte : bytes)
		byte = static_cast<char>(random());
	return bytes;
}
