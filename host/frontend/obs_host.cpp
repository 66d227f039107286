/*
 * Runs libobs and the main window through one session: start, then load_module for each plug-in,
 * then finish_loading, and close at the end. Two function-local statics hold the state: run() has
 * the configuration folder and the log, frontend() has the window, callbacks and configurations
 * that the exported frontend calls read. While a session runs, libobs messages pass through
 * capture_log into memory and the log file, where log_lines and log_lines_with find them.
 */
#include "obs_host.hpp"
#include "frontend_state.hpp"
#include "host_window.hpp"

#include <obs.h>
#include <util/base.h>
#include <util/platform.h>

#ifdef __linux__
#include <obs-nix-platform.h>
#endif

#include <QApplication>
#include <QGuiApplication>
#include <QByteArray>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace host {

namespace {

constexpr char layout_section[] = "BasicWindow";
constexpr char layout_key[] = "DockState";

struct HostRun {
	std::string config_dir;
	bool running = false;
	std::mutex log_mutex;
	std::vector<LogLine> log;
	std::ofstream log_file;
};

HostRun &run()
{
	static HostRun instance;
	return instance;
}

// libobs may log from several threads at once. The text is formatted on the caller's own stack,
// and the lock covers just the shared list, file and echo. The buffer cuts long messages: one of
// 9000 bytes is kept as its first 8191.
void capture_log(int level, const char *format, va_list args, void *)
{
	char text[8192];
	va_list copy;
	va_copy(copy, args);
	std::vsnprintf(text, sizeof(text), format, copy);
	va_end(copy);

	std::lock_guard<std::mutex> lock(run().log_mutex);
	run().log.push_back({level, text});
	// Flushing after each line keeps the file complete up to the last message if the process
	// crashes.
	if (run().log_file.is_open())
		run().log_file << text << '\n' << std::flush;
	if (std::getenv("VEXA_HOST_ECHO_LOG"))
		std::fprintf(stderr, "%s\n", text);
}

// As OBS's frontend does before libobs starts: libobs takes the window system's
// connection from Qt rather than opening (or failing to open) one of its own.
void hand_display_to_libobs()
{
#if defined(__linux__) && QT_CONFIG(xcb)
	// Null when Qt runs on another platform plug-in, such as Wayland or offscreen; libobs then
	// keeps its own platform settings.
	auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
	if (!x11)
		return;
	obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
	obs_set_nix_platform_display(x11->display());
#endif
}

} // namespace

FrontendState &frontend()
{
	static FrontendState state;
	return state;
}

bool start(const std::string &config_dir, const std::string &locale)
{
	namespace fs = std::filesystem;
	HostRun &host_run = run();
	host_run.config_dir = config_dir;
	// An ofstream does not create missing folders, so they must exist before the log is opened.
	fs::create_directories(fs::u8path(config_dir) / "logs");
	host_run.log_file.open(fs::u8path(config_dir) / "logs" / "host.log", std::ios::app);
	// Installed before obs_startup so that the messages of the startup itself are captured.
	base_set_log_handler(capture_log, nullptr);

	hand_display_to_libobs();
	const std::string plugin_config = config_dir + "/plugin_config";
	if (!obs_startup(locale.c_str(), plugin_config.c_str(), nullptr)) {
		blog(LOG_ERROR, "host: obs_startup failed");
		return false;
	}

	FrontendState &state = frontend();
	// The state is static and outlives close(), so what an earlier session left must be reset
	// here.
	state.callbacks.clear();
	state.callbacks_cleared = false;
	const std::string user_ini = config_dir + "/user.ini";
	// A configuration that cannot be opened stays null, and finish_loading and close then skip the
	// layout instead of failing.
	if (config_open(&state.user_config, user_ini.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
		state.user_config = nullptr;
	const std::string global_ini = config_dir + "/global.ini";
	if (config_open(&state.global_config, global_ini.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
		state.global_config = nullptr;
	// OBS builds its main window before it loads the plug-ins.
	state.window = new HostWindow();
	host_run.running = true;
	return true;
}

obs_module_t *load_module(const std::string &binary, const std::string &data_folder)
{
	obs_module_t *module = nullptr;
	const int result = obs_open_module(&module, binary.c_str(), data_folder.c_str());
	if (result != MODULE_SUCCESS) {
		blog(LOG_WARNING, "host: failed to open module '%s': %d", binary.c_str(), result);
		return nullptr;
	}
	if (!obs_init_module(module)) {
		blog(LOG_WARNING, "host: failed to initialize module '%s'", binary.c_str());
		return nullptr;
	}
	return module;
}

void finish_loading(bool show_window)
{
	FrontendState &state = frontend();
	// Comes before the layout is restored because restoreState places just the docks that already
	// exist, and modules may add theirs while post-loading.
	obs_post_load_modules();
	if (state.window && layout_config(state)) {
		const char *saved = config_get_string(layout_config(state), layout_section, layout_key);
		// The layout is binary, so it is stored as base64 text to fit in an ini value. A first run
		// has none and keeps the default arrangement.
		if (saved && *saved)
			state.window->restoreState(QByteArray::fromBase64(QByteArray(saved)));
	}
	if (state.window && show_window)
		state.window->show();
	fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
}

void fire_event(enum obs_frontend_event event)
{
	// A callback may remove itself or others while the event runs.
	const std::vector<EventCallback> callbacks = frontend().callbacks;
	// Walking the copy means that an entry removed during the event is still called this time, and
	// one added waits for the next event.
	for (const EventCallback &entry : callbacks)
		entry.callback(event, entry.private_data);
}

void close(bool exit_event)
{
	HostRun &host_run = run();
	if (!host_run.running)
		return;
	FrontendState &state = frontend();
	// Saved before the exit event, so docks that plug-ins remove in answer to it still keep their
	// place for the next run.
	if (state.window && layout_config(state)) {
		const QByteArray layout = state.window->saveState().toBase64();
		config_set_string(layout_config(state), layout_section, layout_key, layout.constData());
		config_save(layout_config(state));
	}
	if (exit_event)
		fire_event(OBS_FRONTEND_EVENT_EXIT);
	state.callbacks.clear();
	// Set after the exit event, whose callbacks may still use the frontend. Calls made later,
	// while modules unload for instance, get the logged refusal.
	state.callbacks_cleared = true;
	// OBS goes on delivering Qt events while it tears its window down: queued calls that
	// a plug-in's threads posted before or during the exit event run now.
	QCoreApplication::processEvents();
	delete state.window.data();
	QCoreApplication::processEvents();
	obs_shutdown();
	// Closed after obs_shutdown, so a configuration pointer that a module took earlier stays valid
	// while it unloads.
	for (config_t **config : {&state.user_config, &state.global_config}) {
		config_close(*config);
		*config = nullptr;
	}
	host_run.running = false;
	// Null puts libobs's default handler back. It happens after the shutdown, whose messages
	// belong in the log, and before the file is closed.
	base_set_log_handler(nullptr, nullptr);
	if (host_run.log_file.is_open())
		host_run.log_file.close();
}

bool running()
{
	return run().running;
}

size_t event_callback_count()
{
	return frontend().callbacks.size();
}

HostWindow *window()
{
	return frontend().window.data();
}

config_t *user_config()
{
	return frontend().user_config;
}

config_t *global_config()
{
	return frontend().global_config;
}

std::string config_dir()
{
	return run().config_dir;
}

std::vector<LogLine> log_lines()
{
	std::lock_guard<std::mutex> lock(run().log_mutex);
	return run().log;
}

std::vector<std::string> log_lines_with(const std::string &needle)
{
	std::vector<std::string> found;
	// Searches the copy that log_lines takes under the lock, so logging may go on meanwhile. The
	// match is case-sensitive.
	for (const LogLine &line : log_lines())
		if (line.text.find(needle) != std::string::npos)
			found.push_back(line.text);
	return found;
}

} // namespace host
