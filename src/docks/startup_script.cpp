/*
 * Feeds the current plugin state to compose_startup_script; a null data call becomes an empty
 * view, so the script then ends after the page script.
 */
#include "docks/startup_script.hpp"

#include "core/plugin_state.hpp"
#include "docks/panel_texts.hpp"

#include <string_view>

namespace {

std::string_view loaded_data_call()
{
	return plugin_state.data_call ? std::string_view(*plugin_state.data_call) : std::string_view();
}

} // namespace

std::string build_startup_script()
{
	return compose_startup_script(plugin_state.channels.twitch, plugin_state.page_script, loaded_data_call());
}
