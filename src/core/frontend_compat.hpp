#pragma once

// The frontend calls of OBS 30 and 31 that older SDKs do not declare. The build checks the
// SDK's header and defines VEXA_SDK_HAS_* for every call it already has.

#include <obs-frontend-api.h>
#include <util/config-file.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef VEXA_SDK_HAS_ADD_DOCK_BY_ID
EXPORT bool obs_frontend_add_dock_by_id(const char *id, const char *title, void *widget);
#endif

#ifndef VEXA_SDK_HAS_REMOVE_DOCK
EXPORT void obs_frontend_remove_dock(const char *id);
#endif

#ifndef VEXA_SDK_HAS_GET_USER_CONFIG
EXPORT config_t *obs_frontend_get_user_config(void);
#endif

#ifdef __cplusplus
}
#endif
