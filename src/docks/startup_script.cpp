#include "docks/startup_script.hpp"

#include "core/plugin_state.hpp"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view config_line_open = "window.__vexaConfig={twitchChannel:\"";
constexpr std::string_view config_line_close = "\"};\n";
constexpr std::string_view script_end = "\n;";
constexpr std::string_view data_open = "window.__vexaSetData&&window.__vexaSetData('";
constexpr std::string_view data_close = "');";

// The database text runs to about 22 MB: size the result once, then fill it.
void append_data_call(std::string &out)
{
	out.append(data_open).append(plugin_state.data_base64).append(data_close);
}

size_t data_call_size()
{
	const size_t base64 = plugin_state.data_base64.size();
	return base64 ? data_open.size() + base64 + data_close.size() : 0;
}

} // namespace

std::string build_data_script()
{
	std::string script;
	if (plugin_state.data_base64.empty())
		return script;
	script.reserve(data_call_size());
	append_data_call(script);
	return script;
}

std::string build_startup_script()
{
	const std::string &channel = plugin_state.channels.twitch;
	const std::string &page_script = plugin_state.page_script;
	std::string script;
	script.reserve(config_line_open.size() + channel.size() + config_line_close.size() + page_script.size() +
		       script_end.size() + data_call_size());
	script.append(config_line_open)
		.append(channel)
		.append(config_line_close)
		.append(page_script)
		.append(script_end);
	if (!plugin_state.data_base64.empty())
		append_data_call(script);
	return script;
}

std::string data_script_from(std::string startup_script)
{
	// The startup script ends with the data call: keep that tail in the same buffer.
	const size_t data_call = data_call_size();
	startup_script.erase(0, startup_script.size() - std::min(data_call, startup_script.size()));
	return startup_script;
}
