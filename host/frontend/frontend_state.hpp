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
	bool callbacks_cleared = false;
};

FrontendState &frontend();

} // namespace host
