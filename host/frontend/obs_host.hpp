#pragma once

// The stand-in for OBS's own process around the frontend: starts real libobs, loads
// modules through its module loader and runs the frontend's order of a run.

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <string>
#include <vector>

class HostWindow;

namespace host {

struct LogLine {
	int level;
	std::string text;
};

// `config_dir` plays the part of OBS's configuration folder: plug-in configuration
// goes to "plugin_config/<module>/", the user configuration to "user.ini", the log to "logs/".
// `locale` is the language OBS runs in, as OBS names it ("en-US", "ru-RU").
bool start(const std::string &config_dir, const std::string &locale = "en-US");

// Opens and initializes a module file, as OBS does for every plug-in it finds.
obs_module_t *load_module(const std::string &binary, const std::string &data_folder);

// Post-loads the modules, restores the saved dock layout, shows the window and fires
// the finished-loading event.
void finish_loading(bool show_window = true);

void fire_event(enum obs_frontend_event event);

// What OBS 31 does on quit: save the layout, fire the exit event, clear the frontend
// callbacks, destroy the main window, shut libobs down (which unloads the modules).
// Queued events are delivered between these steps. Without `exit_event`, the ending of
// a frontend that never got to its exit event.
void close(bool exit_event = true);

bool running();
size_t event_callback_count();
HostWindow *window();
config_t *user_config();
config_t *global_config();
std::string config_dir();

std::vector<LogLine> log_lines();
// Lines containing `needle`, in order.
std::vector<std::string> log_lines_with(const std::string &needle);

} // namespace host
