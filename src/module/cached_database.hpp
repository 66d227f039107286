#pragma once

// The emote database cached by an earlier run (data.zip, data.head in the module's
// configuration folder), loaded into PluginState at startup. A file that is no whole zip
// archive within the download cap is not the module's cache and is left alone.
void load_cached_database();
