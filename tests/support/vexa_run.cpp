/*
 * Runs the module in the test host on two temporary folders, one for its configuration and one for
 * its data. The data folder is filled at construction, the write methods add files, and start()
 * then builds an ObsRun on both. Afterwards docks are looked up in the host window and matched
 * with the browser's panel records, so the panel and load checks need a started run with a browser
 * module.
 */
#include "vexa_run.hpp"

#include "host_window.hpp"

#include <QAction>
#include <QDockWidget>
#include <QMenu>

#include <algorithm>

namespace fs = std::filesystem;

void copy_data_files(const fs::path &data_folder)
{
	fs::create_directories(data_folder / "locale");
	for (const fs::directory_entry &entry : fs::directory_iterator(fs::u8path(VEXA_SOURCE_DIR "/data/locale")))
		fs::copy_file(entry.path(), data_folder / "locale" / entry.path().filename(),
			      fs::copy_options::overwrite_existing);
	fs::copy_file(fs::u8path(VEXA_MANIFEST_FILE), data_folder / "manifest.json",
		      fs::copy_options::overwrite_existing);
}

VexaRun::VexaRun()
{
	copy_data_files(data.path());
}

VexaRun::~VexaRun()
{
	// `run` is declared after the folders, so it is destroyed before they are removed.
	close();
}

void VexaRun::write_settings(const std::string &twitch, const std::string &vk)
{
	// The values go into the JSON unescaped, so they must hold no bare quotes or backslashes.
	write_config_file("settings.json", "{\"twitch\": \"" + twitch + "\", \"vk\": \"" + vk + "\"}");
}

void VexaRun::write_page_script(const std::string &script)
{
	write_whole_file(data.path() / "vexa-obs.js", script);
}

void VexaRun::write_config_file(const std::string &name, const std::string &bytes)
{
	write_whole_file(config_file(name), bytes);
}

void VexaRun::start(const std::string &browser_variant, const std::function<void(RecordingBrowserControl *)> &prepare)
{
	run.reset(); // a previous run shuts libobs down before the next one starts it
	run = std::make_unique<ObsRun>(config.path(), locale);
	RecordingBrowserControl *control = browser_variant.empty() ? nullptr : run->load_browser(browser_variant);
	run->load_vexa(data.path());
	if (prepare)
		prepare(control);
	run->finish_loading();
}

void VexaRun::close()
{
	if (run)
		run->close();
}

fs::path VexaRun::config_file(const std::string &name) const
{
	return config.path() / "plugin_config" / "vexa" / fs::u8path(name);
}

std::optional<std::string> VexaRun::read_config_file(const std::string &name) const
{
	if (!fs::exists(config_file(name)))
		return std::nullopt;
	return read_whole_file(config_file(name));
}

QAction *VexaRun::tools_action() const
{
	return vexa_tools_action();
}

QAction *vexa_tools_action()
{
	HostWindow *window = host::window();
	if (!window)
		return nullptr;
	for (QAction *action : window->tools_menu()->actions())
		if (action->text() == QString::fromUtf8("Vexa…"))
			return action;
	return nullptr;
}

QDockWidget *VexaRun::dock(const std::string &id) const
{
	return host::window() ? host::window()->find_dock(id) : nullptr;
}

int VexaRun::panel_in(const std::string &id) const
{
	QDockWidget *found = dock(id);
	const auto &panels = browser().panels;
	// Numbers are indexes into `panels` from 1 on, which leaves 0 to mean none; empty entries are
	// skipped.
	for (size_t number = 1; found && number < panels.size(); ++number)
		if (panels[number] && found->isAncestorOf(panels[number]))
			return static_cast<int>(number);
	return 0;
}

bool VexaRun::show_dock(const std::string &id)
{
	QDockWidget *found = dock(id);
	const int panel = panel_in(id);
	if (!found || !panel)
		return false;
	// The action toggles, so triggering it on a visible dock would hide it.
	if (!found->isVisible())
		found->toggleViewAction()->trigger();
	// Waiting alone also succeeds when no load ever began, hence the check that this panel has
	// loaded at least once.
	return wait_for_loads() && browser().states.at(static_cast<size_t>(panel)).loads > 0;
}

bool VexaRun::wait_for_loads() const
{
	return wait_until([this] {
		const auto &states = browser().states;
		return std::none_of(states.begin(), states.end(),
				    [](const PanelState &state) { return !state.loading.empty(); });
	});
}

std::string twitch_url(const std::string &login)
{
	return "https://www.twitch.tv/popout/" + login + "/chat";
}

std::string vk_url(const std::string &name)
{
	return "https://live.vkvideo.ru/" + name + "/only-chat";
}
