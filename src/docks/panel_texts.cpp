/*
 * Builds the JavaScript given to the panels around a base64 text that may be many megabytes long.
 * Two composers lay out the whole data call and let the caller fill its gap; the third grows it
 * front to back. base64_of cuts the text out again by the same opening and close.
 */
#include "docks/panel_texts.hpp"

namespace {

constexpr std::string_view config_line_open = "window.__vexaConfig={twitchChannel:\"";
constexpr std::string_view config_line_close = "\"};\n";
// The newline ends a line comment the page script may finish on, and the semicolon a last
// statement without one.
constexpr std::string_view script_end = "\n;";
constexpr std::string_view data_open = "window.__vexaSetData&&window.__vexaSetData('";
constexpr std::string_view data_close = "');";

// The call with its base64 text still to be written, at data_open.size().
std::string data_call_frame(size_t base64_size)
{
	std::string call(data_open.size() + base64_size + data_close.size(), '\0');
	call.replace(0, data_open.size(), data_open);
	call.replace(call.size() - data_close.size(), data_close.size(), data_close);
	return call;
}

} // namespace

std::string compose_data_call(size_t base64_size, const Base64Write &write)
{
	std::string call = data_call_frame(base64_size);
	write(call.data() + data_open.size());
	return call;
}

bool compose_data_call(size_t base64_size, const Base64Fill &fill, std::string &out)
{
	std::string call = data_call_frame(base64_size);
	if (!fill(call.data() + data_open.size()))
		return false;
	out = std::move(call);
	return true;
}

bool compose_data_call_appending(size_t base64_size, const Base64Append &append, std::string &out)
{
	std::string call;
	call.reserve(data_open.size() + base64_size + data_close.size());
	call.append(data_open);
	// A wrong length fails even when the append reports success, before `out` is touched.
	if (!append(call) || call.size() != data_open.size() + base64_size)
		return false;
	call.append(data_close);
	out = std::move(call);
	return true;
}

std::string_view base64_of(std::string_view data_call)
{
	// The opening has 44 characters and the close 3: a 51-character call yields the 4 from
	// position 44, and one under 47 yields nothing. The view points into the caller's text.
	if (data_call.size() < data_open.size() + data_close.size())
		return {};
	return data_call.substr(data_open.size(), data_call.size() - data_open.size() - data_close.size());
}

std::string compose_startup_script(std::string_view twitch, std::string_view page_script, std::string_view data_call)
{
	// The database text runs to about 22 MB: size the result once, then fill it.
	std::string script;
	script.reserve(config_line_open.size() + twitch.size() + config_line_close.size() + page_script.size() +
		       script_end.size() + data_call.size());
	script.append(config_line_open)
		.append(twitch)
		.append(config_line_close)
		.append(page_script)
		.append(script_end)
		.append(data_call);
	return script;
}
