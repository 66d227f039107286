// The browser module on Qt WebEngine: OBS's panel factory and its two symbols, plus
// the profile hook of webengine_browser.hpp.

#include "webengine_browser.hpp"
#include "engine_environment.hpp"
#include "webengine_cookie_store.hpp"
#include "webengine_panel.hpp"

#include <obs-module.h>
#include <util/util.hpp>

#include <QPointer>
#include <QWebEngineProfile>

#include <memory>
#include <set>
#include <vector>

// One factory serves the whole module: it comes into being on first use, whether a panel or the
// hook setter asks for it, and lives until unload. It hands out plain pointers to cookie stores
// and panels but keeps track of both, owning the stores and watching the panels. A panel takes its
// profile from the store it is given, and that profile passes through the hook before the panel is
// built.
OBS_DECLARE_MODULE()

namespace {

constexpr int panel_version = 3;

class WebEngineQCef : public QCef {
public:
	// A panel its parent has already deleted left a null pointer here, and deleting null does
	// nothing.
	~WebEngineQCef() override
	{
		// Pages must go before the profiles they use, and every panel's code goes with
		// this module file: panels their owners still hold are closed here.
		for (const QPointer<WebEnginePanel> &panel : panels)
			delete panel.data();
	}

	void set_profile_hook(webengine_profile_hook hook, void *data)
	{
		profile_hook = hook;
		profile_hook_data = data;
	}

	bool init_browser(void) override { return true; }
	bool initialized(void) override { return true; }
	bool wait_for_browser_init(void) override { return true; }

	QCefWidget *create_widget(QWidget *parent, const std::string &url, QCefCookieManager *cookie_manager) override
	{
		// A null manager, or one of another type, leaves the panel on the default profile.
		auto *store = dynamic_cast<WebEngineCookieStore *>(cookie_manager);
		QWebEngineProfile *profile = store ? store->profile() : QWebEngineProfile::defaultProfile();
		prepare_profile(profile);
		auto *panel = new WebEnginePanel(parent, profile, url);
		panels.emplace_back(panel);
		return panel;
	}

	QCefCookieManager *create_cookie_manager(const std::string &storage_path, bool persist) override
	{
		stores.push_back(
			std::make_unique<WebEngineCookieStore>(storage_path, folder_of(storage_path), persist));
		prepare_profile(stores.back()->profile());
		return stores.back().get();
	}

	BPtr<char> get_cookie_path(const std::string &storage_path) override
	{
		return obs_module_config_path(storage_path.c_str());
	}

	// Popups are decided per panel through allowAllPopups, so these address lists have no effect.
	void add_popup_whitelist_url(const std::string &, QObject *) override {}
	void add_force_popup_url(const std::string &, QObject *) override {}

private:
	static std::string folder_of(const std::string &storage_path)
	{
		BPtr<char> path = obs_module_config_path(storage_path.c_str());
		return path ? std::string(path) : storage_path;
	}

	// Calls the hook once per profile. A profile seen while no hook is set is not marked, so the
	// next panel made on it still brings it to the hook.
	void prepare_profile(QWebEngineProfile *profile)
	{
		if (profile_hook && !prepared.count(profile)) {
			prepared.insert(profile);
			profile_hook(profile, profile_hook_data);
		}
	}

	// Destroyed after the panels (declaration order), as Qt WebEngine requires.
	std::vector<std::unique_ptr<WebEngineCookieStore>> stores;
	std::vector<QPointer<WebEnginePanel>> panels;
	std::set<QWebEngineProfile *> prepared;
	webengine_profile_hook profile_hook = nullptr;
	void *profile_hook_data = nullptr;
};

std::unique_ptr<WebEngineQCef> factory;

WebEngineQCef &the_factory()
{
	if (!factory)
		factory = std::make_unique<WebEngineQCef>();
	return *factory;
}

} // namespace

bool obs_module_load(void)
{
	prepare_engine_environment();
	return true;
}

void obs_module_unload(void)
{
	factory.reset();
}

extern "C" EXPORT QCef *obs_browser_create_qcef(void)
{
	return &the_factory();
}

extern "C" EXPORT int obs_browser_qcef_version_export(void)
{
	return panel_version;
}

extern "C" EXPORT void webengine_browser_set_profile_hook(webengine_profile_hook hook, void *data)
{
	the_factory().set_profile_hook(hook, data);
}
