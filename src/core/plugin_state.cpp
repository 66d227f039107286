/*
 * Defines the global state, whose docks take id and title key from chat_sites.
 */
#include "core/plugin_state.hpp"

#include "core/chat_sites.hpp"

PluginState::PluginState()
{
	for (const ChatSite *site : chat_sites) {
		ChatDock &dock = this->*site->dock;
		dock.id = site->dock_id;
		dock.title_key = site->title_key;
	}
}

PluginState plugin_state;
