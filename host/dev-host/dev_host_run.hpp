#pragma once

#include <memory>
#include <string>

class OfflineChatPages;

struct DevHostSetup {
	// OBS's configuration folder for this host.
	std::string config_dir;
	std::string browser_module;
	std::string vexa_module;
	// vexa's data folder (the one that holds vexa-obs.js).
	std::string data_folder;
	// When set, copied into the data folder before the module starts: a folder whose
	// contents go in first, then a file that becomes its vexa-obs.js.
	std::string data_source;
	std::string page_script;
	// The language OBS runs in.
	std::string locale = "en-US";
	bool offline = false;
	bool show_window = true;
};

// One run of the development host around real libobs: the Qt WebEngine browser module
// and vexa loaded through libobs's module loader, the main window, the frontend's
// finished-loading and exit sequences. The Qt application must exist.
class DevHostRun {
public:
	DevHostRun();
	~DevHostRun();
	DevHostRun(const DevHostRun &) = delete;
	DevHostRun &operator=(const DevHostRun &) = delete;

	// Starts libobs, loads both modules and fires finished-loading. On failure `error`
	// says what went wrong and whatever was started is shut down again.
	bool start(const DevHostSetup &setup, std::string &error);
	// What OBS does on quit: the layout saved, the exit event, the window destroyed,
	// libobs shut down. Safe to call twice.
	void close();

	// True when the main window had no saved layout to restore (a first run).
	bool first_run() const { return without_saved_layout; }
	OfflineChatPages *offline_pages() const { return offline.get(); }

private:
	std::unique_ptr<OfflineChatPages> offline;
	bool without_saved_layout = false;
};
