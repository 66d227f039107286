#pragma once

// What a host reaches in the Qt WebEngine browser module beyond OBS's two symbols: a
// hook that sees every profile the panels use before any page loads in it (the
// development host installs its offline chat pages there). Exported as
// `webengine_browser_set_profile_hook`.

class QWebEngineProfile;

using webengine_profile_hook = void (*)(QWebEngineProfile *profile, void *data);
using webengine_browser_set_profile_hook_fn = void (*)(webengine_profile_hook hook, void *data);
