#pragma once

// One OBS run inside the test process: real libobs, the stand-in frontend, the
// recording browser module and the real vexa module file, loaded as OBS loads them.

#include "obs_host.hpp"
#include "recording_browser.hpp"
#include "temp_folder.hpp"

#include <obs.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

class ObsRun {
public:
	// Starts libobs with `config_dir` as OBS's configuration folder, in the language `locale`.
	explicit ObsRun(const std::filesystem::path &config_dir, const std::string &locale = "en-US");
	~ObsRun();
	ObsRun(const ObsRun &) = delete;
	ObsRun &operator=(const ObsRun &) = delete;

	// "full", "without_factory" or "without_version"; returns its control record, which
	// stays readable after close().
	RecordingBrowserControl *load_browser(const std::string &variant = "full");
	// Loads vexa with `data_folder` as its data folder.
	obs_module_t *load_vexa(const std::filesystem::path &data_folder);
	void finish_loading();
	void close();

	RecordingBrowserControl *browser() const { return control; }
	obs_module_t *vexa() const { return vexa_module; }
	// The module's configuration folder: <config>/plugin_config/vexa.
	std::filesystem::path vexa_config_folder() const;

private:
	std::filesystem::path config;
	RecordingBrowserControl *control = nullptr;
	obs_module_t *vexa_module = nullptr;
};

// Runs the Qt event loop until `done` holds or `timeout` passes; returns `done()`.
bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs pending events for a moment.
void process_events(std::chrono::milliseconds duration = std::chrono::milliseconds(20));
