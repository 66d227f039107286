#include "bench_support.hpp"

#include "module/plugin_state.hpp"

#include <obs-module.h>

#include <cstring>
#include <random>

// The linked module entry point; obs-module.h declares it only inside OBS_DECLARE_MODULE.
MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module);

namespace {

std::string random_archive(unsigned seed)
{
	std::mt19937_64 generator(seed);
	std::string bytes(archive_size, '\0');
	for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
		const uint64_t word = generator();
		std::memcpy(&bytes[i], &word, 8);
	}
	// Random content between a local header and an end record that points at an empty
	// central directory: whole, as far as the module checks archives.
	bytes.replace(0, 4, "PK\x03\x04");
	bytes.replace(bytes.size() - 22, 22, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
	return bytes;
}

} // namespace

const std::string &first_archive()
{
	static const std::string archive = random_archive(1);
	return archive;
}

const std::string &second_archive()
{
	static const std::string archive = random_archive(2);
	return archive;
}

const std::string &sample_page_script()
{
	static const std::string script = [] {
		std::string text;
		while (text.size() < 200 * 1024)
			text += "(function(){var emotes=window.__vexaEmotes||{};emotes.ready=true;})();\n";
		return text;
	}();
	return script;
}

ModuleFolders::ModuleFolders()
{
	obs_module_set_pointer(run.load_vexa(data.path()));
}

std::string ModuleFolders::config_file(const std::string &name) const
{
	return (run.vexa_config_folder() / name).u8string();
}

OpenDocks::OpenDocks()
{
	PluginState &state = plugin_state;
	state.channels.twitch = "vexa_streamer";
	state.channels.vk = "vexa_streamer";
	state.page_script = sample_page_script();
	state.data_base64.clear();
	state.data_size = 0;
	state.data_head.clear();
	state.twitch_dock.browser = &twitch;
	state.vk_dock.browser = &vk;
}

OpenDocks::~OpenDocks()
{
	PluginState &state = plugin_state;
	state.twitch_dock.browser = nullptr;
	state.vk_dock.browser = nullptr;
	std::string().swap(state.data_base64);
	state.data_size = 0;
}
