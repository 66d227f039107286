#include "docks/chat_docks.hpp"

#include "core/browser_panel.hpp"
#include "docks/startup_script.hpp"
#include "core/frontend_compat.hpp"
#include "core/log_message.hpp"
#include "core/plugin_state.hpp"
#include "core/chat_sites.hpp"

#include <obs-module.h>

#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>

namespace {

// Every dock starts with the same script, as large as the database: composed once, when
// the first of them needs it.
class StartupScriptOnce {
public:
	explicit StartupScriptOnce(const std::string *composed = nullptr) : composed(composed) {}

	const std::string &get()
	{
		if (composed)
			return *composed;
		if (!script)
			script = build_startup_script();
		return *script;
	}

private:
	const std::string *composed;
	std::optional<std::string> script;
};

void remove_dock(ChatDock &dock)
{
	if (dock.container)
		obs_frontend_remove_dock(dock.id);
	dock.container = nullptr;
	dock.browser = nullptr;
	dock.url.clear();
}

void create_dock(ChatDock &dock, const std::string &url, StartupScriptOnce &startup_script)
{
	// Owned here until OBS takes it; the failure path lets it go with its layout.
	auto container = std::make_unique<QWidget>();
	dock.container = container.get();
	container->setMinimumSize(220, 200);
	auto *layout = new QVBoxLayout(container.get());
	layout->setContentsMargins(0, 0, 0, 0);

	dock.browser = plugin_state.panel_factory->create_widget(container.get(), url, plugin_state.cookie_manager);
	if (!dock.browser) {
		log_message(LOG_WARNING, "не удалось создать браузер для дока %s", dock.id);
		container.reset();
		dock.container = nullptr;
		return;
	}
	dock.browser->allowAllPopups(true);
	dock.browser->setStartupScript(startup_script.get());
	layout->addWidget(dock.browser);
	obs_frontend_add_dock_by_id(dock.id, obs_module_text(dock.title_key), container.release());
	dock.url = url;
}

void retarget_dock(ChatDock &dock, const std::string &url, StartupScriptOnce &startup_script)
{
	dock.browser->setStartupScript(startup_script.get());
	dock.browser->setURL(url);
	dock.url = url;
}

// A dock destroyed behind the module's back reads as absent and is built anew.
bool is_present(const ChatDock &dock)
{
	return dock.container && dock.browser;
}

enum class DockStep { none, remove, create, retarget, reload };

// What update_docks does to a dock; all but none and remove give its panel the startup script.
DockStep next_step(const ChatDock &dock, const std::string &url, bool configuration_changed)
{
	if (url.empty())
		return DockStep::remove;
	if (!is_present(dock))
		return DockStep::create;
	if (url != dock.url)
		return DockStep::retarget;
	// A reload right after a new address would reload the page still shown, so only a
	// page that stays is reloaded.
	return configuration_changed ? DockStep::reload : DockStep::none;
}

void update_dock(ChatDock &dock, const std::string &url, StartupScriptOnce &startup_script, bool configuration_changed)
{
	const DockStep step = next_step(dock, url, configuration_changed);
	// One whose browser alone is gone is still docked: OBS would refuse a second dock
	// under its id, so it goes first.
	if (dock.container && !dock.browser)
		obs_frontend_remove_dock(dock.id);
	if (!is_present(dock)) {
		dock.container = nullptr;
		dock.browser = nullptr;
		dock.url.clear();
	}

	switch (step) {
	case DockStep::remove:
		remove_dock(dock);
		break;
	case DockStep::create:
		create_dock(dock, url, startup_script);
		break;
	case DockStep::retarget:
		retarget_dock(dock, url, startup_script);
		break;
	case DockStep::reload:
		dock.browser->setStartupScript(startup_script.get());
		dock.browser->reloadPage();
		break;
	case DockStep::none:
		break;
	}
}

std::string site_address(const ChatSite &site)
{
	return chat_address(site, plugin_state.channels.*site.channel);
}

} // namespace

void update_docks(bool configuration_changed, const std::string *composed)
{
	StartupScriptOnce startup_script(composed);
	for (const ChatSite *site : chat_sites)
		update_dock(plugin_state.*site->dock, site_address(*site), startup_script, configuration_changed);
}

bool docks_need_startup_script(bool configuration_changed)
{
	for (const ChatSite *site : chat_sites) {
		const DockStep step = next_step(plugin_state.*site->dock, site_address(*site), configuration_changed);
		if (step != DockStep::none && step != DockStep::remove)
			return true;
	}
	return false;
}
