#include "update/zip_archive.hpp"

#include <algorithm>

namespace {

constexpr std::string_view end_signature("PK\5\6", 4);
constexpr size_t end_record_size = 22;

uint32_t little_endian(std::string_view bytes, size_t at, size_t width)
{
	uint32_t value = 0;
	for (size_t i = width; i-- > 0;)
		value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
	return value;
}

// The end record at `at` in `tail` (which starts at `tail_start` of the file) points at a
// central directory that ends where the record starts or earlier, and its comment ends
// inside the file.
bool is_end_record(std::string_view tail, size_t at, uint64_t tail_start)
{
	const uint64_t directory_size = little_endian(tail, at + 12, 4);
	const uint64_t directory_offset = little_endian(tail, at + 16, 4);
	const uint64_t comment_length = little_endian(tail, at + 20, 2);
	return directory_offset + directory_size <= tail_start + at &&
	       at + end_record_size + comment_length <= tail.size();
}

} // namespace

bool is_whole_zip(std::string_view bytes)
{
	const size_t tail = std::min(bytes.size(), zip_end_span);
	return is_whole_zip(bytes, bytes.substr(bytes.size() - tail), bytes.size());
}

bool is_whole_zip(std::string_view first_bytes, std::string_view tail, uint64_t size)
{
	if (size < end_record_size || tail.size() != std::min<uint64_t>(size, zip_end_span) ||
	    first_bytes.compare(0, 2, "PK") != 0)
		return false;
	const uint64_t tail_start = size - tail.size();
	// From the end: a comment may itself hold the signature's bytes.
	for (size_t at = tail.rfind(end_signature, tail.size() - end_record_size); at != std::string_view::npos;
	     at = at == 0 ? std::string_view::npos : tail.rfind(end_signature, at - 1)) {
		if (is_end_record(tail, at, tail_start))
			return true;
	}
	return false;
}
