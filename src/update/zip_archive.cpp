#include "update/zip_archive.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr size_t end_record_size = 22;
constexpr size_t longest_comment = 65535;
constexpr size_t zip64_locator_size = 20;
constexpr size_t zip64_record_least = 56;
constexpr size_t directory_header_size = 46;
constexpr size_t local_header_size = 30;
// Directory headers are read through a window of this size: bounded memory, few reads.
constexpr size_t window_size = 65536;

constexpr char end_signature[] = "PK\5\6";
constexpr char zip64_locator_signature[] = "PK\6\7";
constexpr char zip64_record_signature[] = "PK\6\6";
constexpr char directory_signature[] = "PK\1\2";
constexpr char local_signature[] = "PK\3\4";

uint64_t little_endian(const char *bytes, size_t width)
{
	uint64_t value = 0;
	for (size_t i = width; i-- > 0;)
		value = (value << 8) | static_cast<unsigned char>(bytes[i]);
	return value;
}

bool has_signature(const char *bytes, const char *signature)
{
	return std::memcmp(bytes, signature, 4) == 0;
}

// An archive's bytes, in memory or read on demand through one window.
class ArchiveBytes {
public:
	explicit ArchiveBytes(std::string_view whole) : whole(whole), total(whole.size()) {}
	ArchiveBytes(const ZipRead &read, uint64_t size) : read(&read), total(size) {}

	uint64_t size() const { return total; }

	// `count` bytes at `offset`, or null when the archive does not have them or they
	// cannot be read. Valid until the next call.
	const char *at(uint64_t offset, size_t count)
	{
		if (offset > total || count > total - offset)
			return nullptr;
		if (!read)
			return whole.data() + offset;
		if (offset < window_start || offset - window_start + count > window.size()) {
			const size_t length =
				static_cast<size_t>(std::min<uint64_t>(std::max(count, window_size), total - offset));
			window.resize(length);
			if (!(*read)(offset, window.data(), length)) {
				window.clear();
				return nullptr;
			}
			window_start = offset;
		}
		return window.data() + (offset - window_start);
	}

private:
	std::string_view whole;
	const ZipRead *read = nullptr;
	uint64_t total;
	std::string window;
	uint64_t window_start = 0;
};

struct Directory {
	uint64_t offset = 0;
	uint64_t size = 0;
	uint64_t entries = 0;
	// Where the directory must end: at the end record or the zip64 end record.
	uint64_t end = 0;
};

// A field of the end record either holds the zip64 record's value or says "see there".
bool agrees(uint64_t field, uint64_t value, uint64_t all_ones)
{
	return field == value || field == all_ones;
}

// The directory the end record at `record` describes, or false when it describes none
// that could be there. A zip64 locator right in front of the record hands the description
// to the zip64 end record, which must end where the locator begins.
bool describe_directory(ArchiveBytes &bytes, uint64_t record, Directory &directory)
{
	const char *end = bytes.at(record, end_record_size);
	if (!end)
		return false;
	const uint64_t disk = little_endian(end + 4, 2);
	const uint64_t directory_disk = little_endian(end + 6, 2);
	const uint64_t entries_here = little_endian(end + 8, 2);
	const uint64_t entries = little_endian(end + 10, 2);
	const uint64_t size = little_endian(end + 12, 4);
	const uint64_t offset = little_endian(end + 16, 4);
	if (disk != 0 || directory_disk != 0 || entries_here != entries)
		return false;

	const char *locator =
		record >= zip64_locator_size ? bytes.at(record - zip64_locator_size, zip64_locator_size) : nullptr;
	if (!locator || !has_signature(locator, zip64_locator_signature)) {
		directory = {offset, size, entries, record};
		return true;
	}
	const uint64_t locator_at = record - zip64_locator_size;
	const uint64_t zip64_at = little_endian(locator + 8, 8);
	if (little_endian(locator + 4, 4) != 0 || little_endian(locator + 16, 4) != 1 || zip64_at > locator_at ||
	    locator_at - zip64_at < zip64_record_least)
		return false;
	const char *zip64 = bytes.at(zip64_at, zip64_record_least);
	if (!zip64 || !has_signature(zip64, zip64_record_signature) ||
	    little_endian(zip64 + 4, 8) != locator_at - zip64_at - 12)
		return false;
	const uint64_t zip64_entries_here = little_endian(zip64 + 24, 8);
	directory = {little_endian(zip64 + 48, 8), little_endian(zip64 + 40, 8), little_endian(zip64 + 32, 8),
		     zip64_at};
	return little_endian(zip64 + 16, 4) == 0 && little_endian(zip64 + 20, 4) == 0 &&
	       zip64_entries_here == directory.entries &&
	       agrees(entries, std::min<uint64_t>(directory.entries, 0xffff), 0xffff) &&
	       agrees(size, directory.size, 0xffffffff) && agrees(offset, directory.offset, 0xffffffff);
}

// Walks the directory header by header: each must be where the previous one's lengths
// lead, and the last must end exactly where the directory does.
bool directory_is_there(ArchiveBytes &bytes, const Directory &directory)
{
	if (directory.entries == 0 || directory.offset > directory.end ||
	    directory.size != directory.end - directory.offset ||
	    directory.entries > directory.size / directory_header_size)
		return false;
	uint64_t at = directory.offset;
	for (uint64_t entry = 0; entry < directory.entries; ++entry) {
		const char *header = bytes.at(at, directory_header_size);
		if (!header || !has_signature(header, directory_signature))
			return false;
		// The first entry's local header is the archive's first bytes.
		if (entry == 0 && little_endian(header + 42, 4) != 0)
			return false;
		at += directory_header_size + little_endian(header + 28, 2) + little_endian(header + 30, 2) +
		      little_endian(header + 32, 2);
		if (at > directory.end)
			return false;
	}
	return at == directory.end;
}

// The end record is the one whose comment ends the file. Only the candidate nearest the
// end is judged, so a comment full of signatures costs one directory walk, not thousands.
bool check(ArchiveBytes &bytes, uint64_t *comment_at, size_t *comment_size)
{
	const uint64_t size = bytes.size();
	if (size < local_header_size + directory_header_size + end_record_size)
		return false;
	const char *start = bytes.at(0, 4);
	if (!start || !has_signature(start, local_signature))
		return false;

	const size_t span = static_cast<size_t>(std::min<uint64_t>(size, end_record_size + longest_comment));
	const char *tail = bytes.at(size - span, span);
	if (!tail)
		return false;
	for (size_t comment = 0; comment + end_record_size <= span; ++comment) {
		const char *record = tail + span - end_record_size - comment;
		if (!has_signature(record, end_signature) || little_endian(record + 20, 2) != comment)
			continue;
		const uint64_t record_at = size - end_record_size - comment;
		Directory directory;
		if (!describe_directory(bytes, record_at, directory) || !directory_is_there(bytes, directory))
			return false;
		if (comment_at)
			*comment_at = record_at + end_record_size;
		if (comment_size)
			*comment_size = comment;
		return true;
	}
	return false;
}

} // namespace

bool is_whole_zip(const ZipRead &read, uint64_t size)
{
	ArchiveBytes bytes(read, size);
	return check(bytes, nullptr, nullptr);
}

bool is_whole_zip(std::string_view whole, std::string_view *comment)
{
	ArchiveBytes bytes(whole);
	uint64_t comment_at = 0;
	size_t comment_size = 0;
	if (!check(bytes, &comment_at, &comment_size))
		return false;
	if (comment)
		*comment = whole.substr(static_cast<size_t>(comment_at), comment_size);
	return true;
}
