#include "core/log_message.hpp"
#include "core/plugin_state.hpp"
#include "module/startup.hpp"
#include "module/start_preparation.hpp"
#include "core/frontend_compat.hpp"

#include <obs-module.h>
#include <util/text-lookup.h>

namespace {

constexpr char module_version[] = VEXA_VERSION;
constexpr char module_name[] = VEXA_DISPLAY_NAME;
constexpr char module_author[] = VEXA_AUTHOR;
constexpr char description_key[] = "Vexa.Description";
constexpr char default_locale[] = "en-US";

obs_module_t *module_handle = nullptr;
lookup_t *locale_lookup = nullptr;

void on_frontend_event(enum obs_frontend_event event, void *)
{
	switch (event) {
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		on_finished_loading();
		break;
	case OBS_FRONTEND_EVENT_EXIT:
		on_exit();
		// OBS clears the frontend's callbacks right after this event and unloads the
		// modules only later, when every frontend call merely logs a warning: the
		// callback goes now, while the frontend still answers.
		obs_frontend_remove_event_callback(on_frontend_event, nullptr);
		break;
	default:
		break;
	}
}

} // namespace

MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module)
{
	module_handle = module;
}

obs_module_t *obs_current_module(void)
{
	return module_handle;
}

MODULE_EXPORT uint32_t obs_module_ver(void)
{
	return LIBOBS_API_VER;
}

MODULE_EXPORT void obs_module_set_locale(const char *locale)
{
	if (locale_lookup)
		text_lookup_destroy(locale_lookup);
	locale_lookup = obs_module_load_locale(module_handle, default_locale, locale);
}

MODULE_EXPORT void obs_module_free_locale(void)
{
	text_lookup_destroy(locale_lookup);
	locale_lookup = nullptr;
}

// What libobs's default locale handling gives: a key found in neither file is its own text.
const char *obs_module_text(const char *val)
{
	const char *out = val;
	text_lookup_getstr(locale_lookup, val, &out);
	return out;
}

MODULE_EXPORT bool obs_module_get_string(const char *val, const char **out)
{
	return text_lookup_getstr(locale_lookup, val, out);
}

// The name OBS shows for the module where it has no manifest to read (before OBS 32),
// in place of the file name.
MODULE_EXPORT const char *obs_module_name(void)
{
	return module_name;
}

MODULE_EXPORT const char *obs_module_author(void)
{
	return module_author;
}

// In OBS's language, like the other texts: libobs sets the locale as it opens the module.
MODULE_EXPORT const char *obs_module_description(void)
{
	return obs_module_text(description_key);
}

MODULE_EXPORT bool obs_module_load(void)
{
	obs_frontend_add_event_callback(on_frontend_event, nullptr);
	log_message(LOG_INFO, "plugin loaded (version %s)", module_version);
	plugin_state.start_preparation->begin();
	return true;
}

MODULE_EXPORT void obs_module_unload(void)
{
	// Without an exit event (libobs alone) the frontend, if any, still has the callback.
	if (!plugin_state.exited)
		obs_frontend_remove_event_callback(on_frontend_event, nullptr);
	on_unload();
}
