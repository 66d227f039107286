// The platform side of finding frontend calls by name in the running OBS.

#include "core/frontend_lookup.hpp"

#include <initializer_list>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

void *frontend_symbol(const char *name)
{
#ifdef _WIN32
	// OBS itself links the frontend library, so it is loaded whenever the module runs.
	HMODULE frontend = GetModuleHandleW(L"obs-frontend-api.dll");
	return frontend ? reinterpret_cast<void *>(GetProcAddress(frontend, name)) : nullptr;
#else
	// The frontend library is loaded by OBS itself, in the process's global scope.
	return dlsym(RTLD_DEFAULT, name);
#endif
}

const char *missing_dock_call()
{
	for (const char *name : {"obs_frontend_add_dock_by_id", "obs_frontend_remove_dock"})
		if (!frontend_symbol(name))
			return name;
	return nullptr;
}

config_t *dock_layout_config()
{
	using GetConfig = config_t *(*)();
	for (const char *name : {"obs_frontend_get_user_config", "obs_frontend_get_global_config"})
		if (auto get = reinterpret_cast<GetConfig>(frontend_symbol(name)))
			return get();
	return nullptr;
}
