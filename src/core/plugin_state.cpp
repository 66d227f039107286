/*
 * Defines the one state object that the module's files share.
 */
#include "core/plugin_state.hpp"

PluginState plugin_state;
