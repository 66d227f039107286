// The module's own handle, which its entry points keep; no module is loaded here.

#include <obs-module.h>

obs_module_t *obs_current_module(void)
{
	return nullptr;
}
