#include "module/cached_database.hpp"

#include "files/module_files.hpp"
#include "docks/panel_texts.hpp"
#include "update/base64.hpp"
#include "update/update_check.hpp"
#include "update/zip_archive.hpp"

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A head is 40 bytes; anything much larger is not one the module wrote, and is not read.
constexpr uint64_t head_cap = 64;
// A multiple of three, so that the pieces' encodings join into the whole one.
constexpr size_t piece_size = 3 * 65536;

// Encodes the file in pieces straight onto the data call that keeps it: the archive
// itself is never in memory whole, only the encoding that stays. `stop` is asked before
// each piece.
bool encode_file(FileReader &file, std::string &call, const StopRequested &stop)
{
	std::vector<char> piece(piece_size);
	for (uint64_t offset = 0; offset < file.size(); offset += piece_size) {
		if (stop && stop())
			return false;
		const size_t count = static_cast<size_t>(std::min<uint64_t>(piece_size, file.size() - offset));
		if (!file.read_at(offset, piece.data(), count))
			return false;
		const size_t at = call.size();
		call.resize(at + base64_size(count));
		base64_encode_to({piece.data(), count}, call.data() + at);
	}
	return file.ends_at_size();
}

} // namespace

CachedDatabase read_cached_database(const StopRequested &stop)
{
	CachedDatabase database;
	const std::string archive_path = module_config_path("data.zip");
	// The module never stores a larger archive, so a larger data.zip is not its cache.
	FileReader file(archive_path, archive_cap);
	if (!file.is_open())
		return database;

	// The archive's structure decides before anything is encoded; it is read in pieces.
	const ZipRead read = [&file](uint64_t offset, char *out, size_t count) {
		return file.read_at(offset, out, count);
	};
	if (!is_whole_zip(read, file.size()))
		return database;
	auto data_call = std::make_shared<std::string>();
	if (!compose_data_call_appending(
		    base64_size(file.size()),
		    [&file, &stop](std::string &call) { return encode_file(file, call, stop); }, *data_call))
		return database;
	database.data_call = std::move(data_call);
	database.size = file.size();
	database.modified = QFileInfo(QString::fromStdString(archive_path)).lastModified();
	read_file(module_config_path("data.head"), database.head, head_cap);
	return database;
}
