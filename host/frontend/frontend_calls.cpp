// The frontend calls a plug-in makes, answered by the stand-in main window.

#include "frontend_state.hpp"
#include "core/frontend_compat.hpp"
#include "host_window.hpp"

#include <util/base.h>

#include <QAction>

#include <algorithm>

namespace {

// Gate for the calls below. Once host::close has set callbacks_cleared after the exit event, a
// plug-in's call logs its own name, passed in as __func__, and its caller returns null, false or
// nothing.
bool callbacks_available(const char *call)
{
	if (host::frontend().callbacks_cleared) {
		blog(LOG_WARNING, "Tried to call %s with no callbacks!", call);
		return false;
	}
	return true;
}

} // namespace

extern "C" {

EXPORT void *obs_frontend_get_main_window(void)
{
	if (!callbacks_available(__func__))
		return nullptr;
	// The QPointer turns null by itself when the window is destroyed, so a plug-in gets null
	// rather than a dangling pointer.
	return host::frontend().window.data();
}

EXPORT void *obs_frontend_add_tools_menu_qaction(const char *name)
{
	if (!callbacks_available(__func__) || !host::frontend().window)
		return nullptr;
	return host::frontend().window->add_tools_action(name);
}

EXPORT void obs_frontend_add_event_callback(obs_frontend_event_cb callback, void *private_data)
{
	if (!callbacks_available(__func__))
		return;
	// Duplicates are kept: the same function and data registered twice are called twice for each
	// event.
	host::frontend().callbacks.push_back({callback, private_data});
}

EXPORT void obs_frontend_remove_event_callback(obs_frontend_event_cb callback, void *private_data)
{
	if (!callbacks_available(__func__))
		return;
	auto &callbacks = host::frontend().callbacks;
	// Function and data must both match, since one function may serve several objects through
	// different data. Only the first match is erased, so a pair registered twice needs two
	// removals; an unknown pair changes nothing.
	auto found = std::find_if(callbacks.begin(), callbacks.end(), [&](const host::EventCallback &entry) {
		return entry.callback == callback && entry.private_data == private_data;
	});
	if (found != callbacks.end())
		callbacks.erase(found);
}

// The calls of later OBS versions exist only in a host that plays such a version, as a
// module looking them up finds them in the running OBS.
#if VEXA_HOST_OBS_VERSION >= 30
EXPORT bool obs_frontend_add_dock_by_id(const char *id, const char *title, void *widget)
{
	if (!callbacks_available(__func__) || !host::frontend().window)
		return false;
	// False also comes back when the id is already taken, and the widget then still belongs to the
	// caller.
	return host::frontend().window->add_dock(id, title, static_cast<QWidget *>(widget));
}

EXPORT void obs_frontend_remove_dock(const char *id)
{
	if (!callbacks_available(__func__) || !host::frontend().window)
		return;
	host::frontend().window->remove_dock(id);
}
#endif

#if VEXA_HOST_OBS_VERSION >= 31
EXPORT config_t *obs_frontend_get_user_config(void)
{
	if (!callbacks_available(__func__))
		return nullptr;
	return host::frontend().user_config;
}
#endif

EXPORT config_t *obs_frontend_get_global_config(void)
{
	if (!callbacks_available(__func__))
		return nullptr;
	return host::frontend().global_config;
}

} // extern "C"
