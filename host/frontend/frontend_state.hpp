#pragma once

#include "host_window.hpp"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <QPointer>

#include <vector>

namespace host {

struct EventCallback {
	obs_frontend_event_cb callback;
	void *private_data;
};

struct FrontendState {
	QPointer<HostWindow> window;
	std::vector<EventCallback> callbacks;
	config_t *user_config = nullptr;
	// Until OBS 31 there is no user configuration: the layout is kept in the global one.
	config_t *global_config = nullptr;
	bool callbacks_cleared = false;
};

FrontendState &frontend();

// Where the main window's layout is kept in the OBS version this host plays.
inline config_t *layout_config(const FrontendState &state)
{
	return VEXA_HOST_OBS_VERSION >= 31 ? state.user_config : state.global_config;
}

} // namespace host
