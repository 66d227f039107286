/*
 * Runs the module inside a host for browser tests, with its configuration and data in temporary
 * folders. The constructor fills the data folder, write_settings() must come before start(), and
 * the destructor closes the run. Page checks go from a dock id through view() to json(), which
 * wait_for() polls.
 */
#include "engine_run.hpp"

#include "first_run_docks.hpp"
#include "host_window.hpp"
#include "obs_host.hpp"
#include "obs_run.hpp"
#include "vexa_run.hpp"

#include <QDockWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

EngineRun::EngineRun()
{
	write_whole_file(data.path() / "vexa-obs.js", read_whole_file(VEXA_SAMPLE_PAGE_SCRIPT));
	copy_data_files(data.path());
}

EngineRun::~EngineRun()
{
	close();
}

void EngineRun::write_settings(const std::string &twitch, const std::string &vk)
{
	// The logins go in verbatim, so they must hold no quote or backslash.
	write_whole_file(config.path() / "plugin_config" / "vexa" / "settings.json",
			 "{\"twitch\": \"" + twitch + "\", \"vk\": \"" + vk + "\"}");
}

void EngineRun::start(bool place_docks)
{
	DevHostSetup setup;
	setup.config_dir = config.path().u8string();
	setup.browser_module = VEXA_WEBENGINE_BROWSER_FILE;
	setup.vexa_module = VEXA_MODULE_FILE;
	setup.data_folder = data.path().u8string();
	setup.offline = true;
	std::string error;
	if (!run.start(setup, error))
		throw std::runtime_error(error);
	// As in the development host: pages in shown docks, not in hidden floating windows.
	if (place_docks)
		place_new_docks(*host::window());
}

void EngineRun::close()
{
	run.close();
}

QWebEngineView *EngineRun::view(const std::string &dock_id) const
{
	HostWindow *window = host::window();
	QDockWidget *dock = window ? window->find_dock(dock_id) : nullptr;
	// Null until the dock has a widget with a web view inside, as for a dock not yet shown.
	return dock && dock->widget() ? dock->widget()->findChild<QWebEngineView *>() : nullptr;
}

QAction *EngineRun::tools_action() const
{
	return vexa_tools_action();
}

QString EngineRun::json(const std::string &dock_id, const QString &expression) const
{
	QWebEngineView *engine_view = view(dock_id);
	if (!engine_view)
		return {};
	// The answer may come after this run has gone; it then lands nowhere.
	auto answer = std::make_shared<std::optional<QString>>();
	// An undefined expression stringifies to undefined, which arrives as an empty string and still
	// ends the wait.
	engine_view->page()->runJavaScript("JSON.stringify(" + expression + ")",
					   [answer](const QVariant &value) { *answer = value.toString(); });
	wait_until([&] { return answer->has_value(); }, std::chrono::seconds(10));
	return answer->value_or(QString());
}

bool EngineRun::wait_for(const std::string &dock_id, const QString &condition, std::chrono::milliseconds timeout) const
{
	// The !! makes the answer exactly "true" or "false": sample_page_ready ends in an object,
	// which would otherwise come back as its own JSON. A missing page gives an empty string, which
	// counts as not yet.
	return wait_until([&] { return json(dock_id, "!!(" + condition + ")") == "true"; }, timeout);
}
