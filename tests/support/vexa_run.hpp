#pragma once

// A whole run of the real module in the test host: the files it finds on disk, the
// recording browser module, startup through the finished-loading event.

#include "obs_run.hpp"

#include <memory>
#include <optional>
#include <string>

class QAction;
class QDockWidget;

class VexaRun {
public:
	VexaRun();
	~VexaRun();

	// Files the module finds when it starts (call before start()).
	void write_settings(const std::string &twitch, const std::string &vk);
	void write_page_script(const std::string &script);
	void write_config_file(const std::string &name, const std::string &bytes);

	// Loads the browser module (unless `browser_variant` is empty) and vexa, and fires
	// finished-loading. `prepare` runs between loading and the event, with the browser's
	// control record (null without a browser module).
	void start(const std::string &browser_variant = "full",
		   const std::function<void(RecordingBrowserControl *)> &prepare = {});
	void close();

	RecordingBrowserControl &browser() const { return *run->browser(); }
	ObsRun &obs() const { return *run; }
	std::filesystem::path config_file(const std::string &name) const;
	std::optional<std::string> read_config_file(const std::string &name) const;

	QAction *tools_action() const;
	QDockWidget *dock(const std::string &id) const;
	// Number of the recording panel in the dock `id`, or 0.
	int panel_in(const std::string &id) const;
	// Opens the dock from the Docks menu, as the user does, and waits until its page has
	// loaded; false when it has no panel or the page did not load.
	bool show_dock(const std::string &id);
	// Waits until no panel has a load in progress.
	bool wait_for_loads() const;

	TempFolder config{"vexa-config"};
	// The module's data folder; it starts with the files a package puts there.
	TempFolder data{"vexa-data"};
	// The language the OBS of start() runs in. Russian, the texts these tests were written
	// for, unless a test asks for another.
	std::string locale = "ru-RU";

private:
	std::unique_ptr<ObsRun> run;
};

// Puts the tree's data/locale/ files and the build's manifest.json into a data folder of
// the module, as a package does.
void copy_data_files(const std::filesystem::path &data_folder);

// The module's entry in the host window's Tools menu, or null.
QAction *vexa_tools_action();

// The Twitch and VK Live page addresses of a login and a name.
std::string twitch_url(const std::string &login);
std::string vk_url(const std::string &name);
