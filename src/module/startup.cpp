#include "module/startup.hpp"

#include "core/browser_panel.hpp"
#include "core/chat_sites.hpp"
#include "docks/chat_docks.hpp"
#include "module/cached_database.hpp"
#include "module/start_preparation.hpp"
#include "core/frontend_compat.hpp"
#include "core/frontend_lookup.hpp"
#include "core/log_message.hpp"
#include "core/plugin_state.hpp"
#include "settings/settings_dialog.hpp"
#include "update/http_client.hpp"
#include "update/update_check.hpp"

#include <obs-module.h>
#include <util/platform.h>
#if !defined(_WIN32) && !defined(__APPLE__)
#include <obs-nix-platform.h>
#endif

#include <QAction>
#include <QByteArray>
#include <QFileInfo>
#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

constexpr char browser_module_name[] = "obs-browser";
constexpr char factory_symbol[] = "obs_browser_create_qcef";
constexpr char version_symbol[] = "obs_browser_qcef_version_export";
constexpr int minimum_panel_version = 3;
constexpr char cookie_store_name[] = "vexa_cookies";
constexpr char tools_entry_key[] = "Vexa.ToolsEntry";
constexpr int update_interval_ms = 900000;
constexpr char empty_channel[] = "—";

void *browser_symbol(const char *name)
{
	obs_module_t *module = obs_get_module(browser_module_name);
	if (!module)
		return nullptr;
	void *lib = obs_get_module_lib(module);
	return lib ? os_dlsym(lib, name) : nullptr;
}

QCef *find_panel_factory()
{
	auto create = reinterpret_cast<QCef *(*)()>(browser_symbol(factory_symbol));
	return create ? create() : nullptr;
}

int panel_version()
{
	auto version = reinterpret_cast<int (*)()>(browser_symbol(version_symbol));
	return version ? version() : 0;
}

// OBS on Wayland has no browser docks: the engine cannot be embedded there, and OBS's
// own panel lookup gives no factory. OBS under XWayland has them.
bool on_wayland()
{
#if !defined(_WIN32) && !defined(__APPLE__)
	return obs_get_nix_platform() == OBS_NIX_PLATFORM_WAYLAND;
#else
	return false;
#endif
}

// OBS restores the user's dock layout before plug-ins get to add their docks, so docks
// added now would come back hidden and floating at every start.
void restore_saved_dock_layout()
{
	auto *main_window = qobject_cast<QMainWindow *>(plugin_state.main_window);
	config_t *layout_config = dock_layout_config();
	if (!main_window || !layout_config)
		return;
	const char *saved = config_get_string(layout_config, "BasicWindow", "DockState");
	if (!saved || !*saved)
		return;
	main_window->restoreState(QByteArray::fromBase64(QByteArray(saved)));
}

// Each site's name and channel, as the start's log line shows them: "Twitch: name, VK Live: —".
std::string channels_in_use()
{
	std::string text;
	for (const ChatSite *site : chat_sites) {
		const std::string &channel = plugin_state.channels.*site->channel;
		text += (text.empty() ? "" : ", ") + std::string(site->name) + ": " +
			(channel.empty() ? empty_channel : channel);
	}
	return text;
}

bool any_dock()
{
	for (const ChatSite *site : chat_sites)
		if ((plugin_state.*site->dock).container)
			return true;
	return false;
}

// Where the page script was looked for, so that the user knows where to put it.
std::string page_script_folder(const char *found_path)
{
	if (found_path)
		return QFileInfo(QString::fromUtf8(found_path)).absolutePath().toStdString();
	const char *data_path = obs_get_module_data_path(obs_current_module());
	return data_path ? std::string(data_path) : std::string();
}

// Nothing the module started may run on once it stops: no open request, no worker, no
// queued result (it goes with its receiver), no release still freeing.
void stop_updates()
{
	plugin_state.start_preparation->stop();
	close_all_requests();
	if (plugin_state.worker.joinable())
		plugin_state.worker.join();
	plugin_state.result_receiver.reset();
	plugin_state.releaser.wait();
}

} // namespace

void on_finished_loading()
{
	if (plugin_state.started || plugin_state.exited)
		return;
	plugin_state.main_window = static_cast<QWidget *>(obs_frontend_get_main_window());

	if (const char *missing = missing_dock_call()) {
		log_message(LOG_ERROR, "нужен OBS 30 или новее: в этом OBS нет %s", missing);
		return;
	}
	if (on_wayland()) {
		log_message(LOG_ERROR, "OBS запущен под Wayland: браузерных доков там нет. Запустите OBS под X11 "
				       "(XWayland): QT_QPA_PLATFORM=xcb obs");
		return;
	}

	plugin_state.panel_factory = find_panel_factory();
	const int version = panel_version();
	if (!plugin_state.panel_factory || version < minimum_panel_version) {
		log_message(LOG_ERROR, "нужен модуль браузера OBS (obs-browser, версия панели 3+), есть: %d", version);
		return;
	}

	plugin_state.panel_factory->init_browser();
	plugin_state.panel_factory->wait_for_browser_init();
	plugin_state.cookie_manager = plugin_state.panel_factory->create_cookie_manager(cookie_store_name, true);

	// Read and composed since the module was loaded, on a thread of its own.
	PreparedStart start = plugin_state.start_preparation->take();
	if (!start.page_script_read) {
		log_message(LOG_ERROR, "не найден vexa-obs.js в папке плагина");
		log_message(
			LOG_ERROR, "папка плагина: %s",
			page_script_folder(start.page_script_path.empty() ? nullptr : start.page_script_path.c_str())
				.c_str());
		return;
	}
	plugin_state.page_script = std::move(start.page_script);

	CachedDatabase &database = start.database;
	if (database.data_call) {
		plugin_state.data_call = std::move(database.data_call);
		plugin_state.data_size = database.size;
		plugin_state.checked_at = database.modified;
		plugin_state.data_head = std::move(database.head);
	}
	write_held_lines(start.log_lines);
	plugin_state.channels = start.channels;

	update_docks(false, start.startup_script.get());
	// The panels keep copies of their own.
	if (start.startup_script)
		plugin_state.releaser.release({std::move(start.startup_script)});
	if (any_dock())
		restore_saved_dock_layout();

	auto *tools_action =
		static_cast<QAction *>(obs_frontend_add_tools_menu_qaction(obs_module_text(tools_entry_key)));
	if (tools_action)
		QObject::connect(tools_action, &QAction::triggered, [] { open_settings_dialog(); });

	plugin_state.result_receiver = std::make_unique<QObject>();
	plugin_state.update_timer = new QTimer(plugin_state.main_window);
	QObject::connect(plugin_state.update_timer, &QTimer::timeout, [] { start_update(CheckTrigger::automatic); });
	plugin_state.update_timer->start(update_interval_ms);

	plugin_state.started = true;
	start_update(CheckTrigger::automatic);

	log_message(LOG_INFO, "запущен (%s)", channels_in_use().c_str());
}

void on_exit()
{
	plugin_state.exited = true;
	if (plugin_state.update_timer)
		plugin_state.update_timer->stop();
	stop_updates();
	if (plugin_state.cookie_manager)
		plugin_state.cookie_manager->FlushStore();
}

void on_unload()
{
	// Without an exit event (OBS crashed out of its frontend, or a host that skips it)
	// a download may still run: it must end before any static of the module goes.
	stop_updates();
}
