#include "update/zip_archive.hpp"

#include <cstdint>

namespace {

constexpr std::string_view end_signature("PK\5\6", 4);
constexpr size_t end_record_size = 22;
// The record's own size plus the longest comment it may carry.
constexpr size_t end_search_span = end_record_size + 65535;

uint32_t little_endian(std::string_view bytes, size_t at, size_t width)
{
	uint32_t value = 0;
	for (size_t i = width; i-- > 0;)
		value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
	return value;
}

// The end record at `at` points at a central directory that ends where the record starts
// or earlier, and its comment ends inside the file.
bool is_end_record(std::string_view bytes, size_t at)
{
	const uint64_t directory_size = little_endian(bytes, at + 12, 4);
	const uint64_t directory_offset = little_endian(bytes, at + 16, 4);
	const uint64_t comment_length = little_endian(bytes, at + 20, 2);
	return directory_offset + directory_size <= at && at + end_record_size + comment_length <= bytes.size();
}

} // namespace

bool is_whole_zip(std::string_view bytes)
{
	if (bytes.size() < end_record_size || bytes.compare(0, 2, "PK") != 0)
		return false;
	const size_t last = bytes.size() - end_record_size;
	const size_t first = bytes.size() > end_search_span ? bytes.size() - end_search_span : 0;
	// From the end: a comment may itself hold the signature's bytes.
	for (size_t at = bytes.rfind(end_signature, last); at != std::string_view::npos && at >= first;
	     at = at == 0 ? std::string_view::npos : bytes.rfind(end_signature, at - 1)) {
		if (is_end_record(bytes, at))
			return true;
	}
	return false;
}
