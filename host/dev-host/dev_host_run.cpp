/*
 * Brings up the host in a fixed order and takes it down again. The data folder is prepared first,
 * then the optional offline server, libobs, the browser module and vexa, and last the
 * finished-loading step. A failure after libobs has started closes the host before start() returns
 * false. The offline pages must outlive the browser module, which holds a plain pointer to them
 * through the profile hook.
 */
#include "dev_host_run.hpp"

#include "offline_chat_pages.hpp"
#include "obs_host.hpp"
#include "webengine_browser.hpp"

#include <obs.h>
#include <util/config-file.h>
#include <util/platform.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Matches the hook's plain function type; `pages` is the pointer that start() registers along with
// it.
void serve_offline_pages(QWebEngineProfile *profile, void *pages)
{
	static_cast<OfflineChatPages *>(pages)->serve_in(profile);
}

// The module reads vexa-obs.js from its data folder when it starts, so that is where a
// page script of one's own has to be by then.
bool prepare_data_folder(const DevHostSetup &setup, std::string &error)
{
	if (setup.data_source.empty() && setup.page_script.empty())
		return true;
	const fs::path folder = fs::u8path(setup.data_folder);
	std::error_code failure;
	// The error code is what counts: the call also returns false, without an error, when the
	// folder is already there.
	fs::create_directories(folder, failure);
	if (!setup.data_source.empty() && !failure)
		fs::copy(fs::u8path(setup.data_source), folder,
			 fs::copy_options::recursive | fs::copy_options::overwrite_existing, failure);
	if (failure) {
		error = "the data folder " + setup.data_folder + " could not be made: " + failure.message();
		return false;
	}
	// Comes after the folder copy, which would otherwise overwrite the script with the source's
	// own vexa-obs.js.
	if (!setup.page_script.empty() && !fs::copy_file(fs::u8path(setup.page_script), folder / "vexa-obs.js",
							 fs::copy_options::overwrite_existing, failure)) {
		error = "the page script " + setup.page_script + " could not be copied to " + setup.data_folder + ": " +
			failure.message();
		return false;
	}
	return true;
}

// A missing configuration, a missing entry and an empty string all count as no layout.
bool saved_layout_exists()
{
	config_t *config = host::user_config();
	const char *saved = config ? config_get_string(config, "BasicWindow", "DockState") : nullptr;
	return saved && *saved;
}

} // namespace

DevHostRun::DevHostRun() = default;

DevHostRun::~DevHostRun()
{
	close();
}

bool DevHostRun::start(const DevHostSetup &setup, std::string &error)
{
	if (!prepare_data_folder(setup, error))
		return false;
	// Started ahead of libobs, so a failure here has no host to close.
	if (setup.offline) {
		offline = std::make_unique<OfflineChatPages>();
		if (!offline->start()) {
			error = "the offline chat pages could not be served on 127.0.0.1";
			return false;
		}
	}
	if (!host::start(setup.config_dir, setup.locale)) {
		error = "libobs did not start";
		return false;
	}

	const std::string browser_data = fs::u8path(setup.browser_module).parent_path().u8string();
	obs_module_t *browser = host::load_module(setup.browser_module, browser_data);
	if (!browser) {
		error = "the browser module did not load: " + setup.browser_module;
		host::close();
		return false;
	}
	// Looked up by name because the browser module is loaded at run time. It is set before vexa
	// loads, so that vexa's pages find it in place.
	if (offline) {
		auto set_hook = reinterpret_cast<webengine_browser_set_profile_hook_fn>(
			os_dlsym(obs_get_module_lib(browser), "webengine_browser_set_profile_hook"));
		if (!set_hook) {
			error = "the browser module has no profile hook for offline pages";
			host::close();
			return false;
		}
		set_hook(serve_offline_pages, offline.get());
	}
	if (!host::load_module(setup.vexa_module, setup.data_folder)) {
		error = "vexa did not load: " + setup.vexa_module;
		host::close();
		return false;
	}

	// Asked before loading finishes, so the answer reflects what an earlier run left behind.
	without_saved_layout = !saved_layout_exists();
	host::finish_loading(setup.show_window);
	return true;
}

void DevHostRun::close()
{
	if (host::running())
		host::close();
	// The browser module's profiles used the interceptor until libobs unloaded it.
	offline.reset();
}
