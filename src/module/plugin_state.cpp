#include "core/plugin_state.hpp"

#include "core/chat_sites.hpp"
#include "module/start_preparation.hpp"
#include "settings/channel_names.hpp"
#include "update/http_client.hpp"
#include "update/request_registry.hpp"

PluginState plugin_state;

PluginState::PluginState()
{
	for (const ChatSite *site : chat_sites) {
		ChatDock &dock = this->*site->dock;
		dock.id = site->dock_id;
		dock.title_key = site->title_key;
	}
	start_preparation = std::make_unique<StartPreparation>();
	// The worker uses the registry up to its end, and the start's preparation the channel
	// patterns, both of which the destructor waits for: made first, they are destroyed last.
	make_request_registry();
	make_channel_patterns();
}

// Reached with the worker still running when the process ends without OBS's shutdown, or
// the module is unloaded without an exit event: a joinable std::thread would terminate the
// process, and a join alone would wait for a trickling download up to its time limit.
PluginState::~PluginState()
{
	start_preparation->stop();
	close_all_requests();
	if (worker.joinable())
		worker.join();
}
