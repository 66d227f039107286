/*
 * Defines the single state object shared by startup, exit and the settings dialog.
 */
#include "module/plugin_state.hpp"

PluginState plugin_state;
