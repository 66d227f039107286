// append to: src/settings/settings_dialog.cpp
// refused with: obs-nix-platform.h is one of libobs's Linux headers
// Linux's libobs headers are on the cross compiler's path; OBS's Windows SDK has no such header.
#include <obs-nix-platform.h>

int vexa_sabotage_nix_platform()
{
	return static_cast<int>(obs_get_nix_platform());
}
