#pragma once

// What the figures share: the archives, the panels, the module's folders in a real
// libobs run, and the table the program prints at the end.

#include "core/browser_panel.hpp"
#include "heap_counter.hpp"
#include "loopback_server.hpp"
#include "obs_run.hpp"
#include "temp_folder.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The download cap: the largest database the module ever gets.
constexpr size_t archive_size = 16 * 1024 * 1024;

// Random bytes behind a zip signature, so every byte of the encoding varies. Two
// different archives, made once.
const std::string &first_archive();
const std::string &second_archive();

// git's smart-HTTP reference advertisement with main at `head`.
std::string advertisement_naming(const std::string &head);

// A forge on loopback at the module's compiled-in address, with main at `head` and
// `archive` as its archive; null, with `problem` saying why, when it cannot serve there.
std::unique_ptr<LoopbackServer> module_forge(const std::string &head, const std::string &archive, std::string &problem);

// A page script of a realistic size.
const std::string &sample_page_script();

// A panel as the browser module has it: it keeps its startup script (a copy, as the
// engine needs it for every later load) and runs the hand-over call. The copy is the
// panel's, not the module's: it is kept apart from the heap count.
class KeepingPanel : public QCefWidget {
public:
	KeepingPanel() : QCefWidget(nullptr) {}
	void setURL(const std::string &) override {}
	void setStartupScript(const std::string &script) override
	{
		startup_script.assign(script.data(), script.size());
	}
	void allowAllPopups(bool) override {}
	void closeBrowser() override {}
	void reloadPage() override {}
	bool zoomPage(int) override { return true; }
	void executeJavaScript(const std::string &script) override
	{
		last_script_size = script.size();
		++scripts_run;
	}

	heap_counter::ApartString startup_script;
	size_t last_script_size = 0;
	size_t scripts_run = 0;
};

// A downloaded archive through the module's own steps, the worker's (stored, encoded, the
// panels' texts composed) and then the handler's, one after the other on this thread.
void apply_downloaded(std::string body, const std::string &head);

// libobs running with the real module file loaded, and the module code linked into this
// program pointed at it, so that its files land in <config>/plugin_config/vexa as in OBS.
struct ModuleFolders {
	ModuleFolders();
	std::string config_file(const std::string &name) const;

	TempFolder config{"vexa-bench-config"};
	TempFolder data{"vexa-bench-data"};
	ObsRun run{config.path()};
};

// The linked module's state as after a start with both channels set and two docks
// open, each with a keeping panel; no database loaded.
class OpenDocks {
public:
	OpenDocks();
	~OpenDocks();
	OpenDocks(const OpenDocks &) = delete;
	OpenDocks &operator=(const OpenDocks &) = delete;

	KeepingPanel twitch;
	KeepingPanel vk;
};
