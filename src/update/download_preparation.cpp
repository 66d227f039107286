#include "update/download_preparation.hpp"

#include "docks/panel_texts.hpp"
#include "update/base64.hpp"

#include <memory>
#include <utility>

namespace {

class CacheWriter {
public:
	CacheWriter(const DownloadContext &context, const StopRequested &stop, StoredFiles &out)
		: context(context), stop(stop), out(out)
	{
	}

	bool save(const std::string &path, const std::string &bytes, const StopRequested &pieces_stop = nullptr)
	{
		if (write_file(path, bytes, pieces_stop))
			return true;
		out.unsaved_paths.push_back(path);
		return false;
	}

	bool remove(const std::string &path)
	{
		if (remove_file(path))
			return true;
		out.unsaved_paths.push_back(path);
		return false;
	}

	// An archive that came without a head has none on disk either: an empty file would be
	// a head that names nothing.
	void save_head(const std::string &head)
	{
		out.head_unsaved = head.empty() ? !remove(context.head_path) : !save(context.head_path, head);
	}

	// The old head goes before the archive is replaced and the new one is written after
	// it. When the old head cannot go, the old pair stays as it was, and the archive counts
	// as not saved either; a write given up at exit leaves the old archive without a head,
	// which the next check downloads again.
	void store_archive(const std::string &body, const std::string &head)
	{
		if (!remove(context.head_path)) {
			out.unsaved = true;
			out.unsaved_paths.push_back(context.archive_path);
			return;
		}
		out.unsaved = !save(context.archive_path, body, stop);
		if (!out.unsaved && !head.empty())
			out.head_unsaved = !save(context.head_path, head);
	}

private:
	const DownloadContext &context;
	const StopRequested &stop;
	StoredFiles &out;
};

} // namespace

bool prepare_download(std::string body, const std::string &head, const DownloadContext &context,
		      const StopRequested &stop, PreparedDownload &out)
{
	out = {};
	out.size = body.size();
	CacheWriter cache(context, stop, out);
	if (context.loaded && base64_equals(body, base64_of(*context.loaded))) {
		out.same = true;
		// What an earlier download could not store is here again.
		if (context.loaded_unsaved)
			cache.store_archive(body, head);
		else
			cache.save_head(head);
		return true;
	}
	if (stop && stop())
		return false;

	auto data_call = std::make_shared<std::string>(
		compose_data_call(base64_size(body.size()), [&body](char *base64) { base64_encode_to(body, base64); }));
	// Asked again once the encoding is done, as the old head is about to go: an exit in
	// the meantime leaves the cached pair whole, and the next start downloads nothing.
	if (stop && stop())
		return false;
	cache.store_archive(body, head);
	// Stored and encoded, the archive is needed no more: it goes before the startup
	// script is composed, so it is never alive beside it.
	std::string().swap(body);
	if (stop && stop())
		return false;

	out.twitch = context.twitch;
	out.startup_script = std::make_shared<const std::string>(
		compose_startup_script(out.twitch, context.page_script, *data_call));
	out.data_call = std::move(data_call);
	return true;
}

bool store_pending(const DownloadContext &context)
{
	return context.loaded && (context.loaded_unsaved || context.loaded_head_unsaved);
}

bool store_again(const DownloadContext &context, const StopRequested &stop, StoredAgain &out)
{
	out = {};
	if (!store_pending(context))
		return false;
	CacheWriter cache(context, stop, out);
	if (!context.loaded_unsaved) {
		cache.save_head(context.loaded_head);
		return true;
	}
	std::string archive;
	if (!base64_decode(base64_of(*context.loaded), archive))
		return false;
	cache.store_archive(archive, context.loaded_head);
	return !(stop && stop());
}
