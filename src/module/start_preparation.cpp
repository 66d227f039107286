#include "module/start_preparation.hpp"

#include "core/allocation_failure.hpp"
#include "docks/panel_texts.hpp"
#include "files/module_files.hpp"
#include "settings/settings_file.hpp"

#include <obs-module.h>
#include <util/util.hpp>

#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

constexpr char page_script_file[] = "vexa-obs.js";
// Of the startup script's 22 MB, composed a piece at a time.
constexpr size_t script_piece = 1024 * 1024;

PreparedStart prepare_start(const StopRequested &stop)
{
	PreparedStart start;
	BPtr<char> script_path = obs_find_module_file(obs_current_module(), page_script_file);
	if (script_path)
		start.page_script_path = script_path.Get();
	start.page_script_read = script_path && read_file(script_path.Get(), start.page_script);
	if (!start.page_script_read)
		return start;

	start.database = read_cached_database(stop);
	{
		const HeldLog held(start.log_lines);
		start.channels = load_settings();
	}
	if (start.channels.twitch.empty() && start.channels.vk.empty())
		return start;
	// The data call comes last: appended in pieces, so that a stop waits for one of them.
	const std::string_view data_call = start.database.data_call ? *start.database.data_call : std::string_view();
	std::string script = compose_startup_script(start.channels.twitch, start.page_script, {});
	script.reserve(script.size() + data_call.size());
	for (size_t at = 0; at < data_call.size(); at += script_piece) {
		if (stop && stop())
			return start;
		script.append(data_call.substr(at, script_piece));
	}
	start.startup_script = std::make_shared<const std::string>(std::move(script));
	return start;
}

} // namespace

void StartPreparation::begin()
{
	try {
		thread = std::thread([this] {
			try {
				allocation_point("start");
				PreparedStart start = prepare_start([this] { return stopping.load(); });
				if (!stopping.load())
					prepared = std::move(start);
			} catch (const std::bad_alloc &) {
				// Prepared again on the interface thread, as without this thread.
			}
		});
	} catch (const std::system_error &) {
		// No thread: take() prepares on the interface thread.
	} catch (const std::bad_alloc &) {
		// Likewise.
	}
}

PreparedStart StartPreparation::take()
{
	if (thread.joinable())
		thread.join();
	if (!prepared)
		return prepare_start(nullptr);
	PreparedStart start = std::move(*prepared);
	prepared.reset();
	return start;
}

void StartPreparation::stop()
{
	stopping.store(true);
	if (thread.joinable())
		thread.join();
}
