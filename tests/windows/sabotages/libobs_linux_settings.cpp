// append to: src/core/log_message.cpp
// refused with: 'vexa_windows_data_folder' was not declared
// Linux's libobs is built with Wayland; OBS's Windows SDK is not, so Windows compiles the other branch.
#include <obs-config.h>

#ifdef ENABLE_WAYLAND
int vexa_sabotage_desktop()
{
	return 1;
}
#else
int vexa_sabotage_desktop()
{
	return vexa_windows_data_folder();
}
#endif
