/*
 * Builds the inputs and module state that the figures measure with: two seeded archives at the
 * download cap, git's reference advertisement, a loopback forge, a page script and a pair of open
 * docks. The figures apply downloads to the one global plugin_state, so OpenDocks resets it on
 * construction and detaches from it on destruction. ModuleFolders has to exist before a download
 * is applied, since it points the linked module code at the loaded module's folders.
 */
#include "bench_support.hpp"

#include "core/plugin_state.hpp"
#include "git_forge.hpp"
#include "update/update_check.hpp"
#include "update/update_result.hpp"
#include "zip_bytes.hpp"

#include <obs-module.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

// The linked module entry point; obs-module.h declares it only inside OBS_DECLARE_MODULE.
MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module);

namespace {

std::string random_archive(unsigned seed)
{
	std::mt19937_64 generator(seed);
	// Leaves room for the zip's own headers, so that the finished archive comes to archive_size.
	std::string bytes(archive_size - stored_zip_overhead, '\0');
	for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
		const uint64_t word = generator();
		std::memcpy(&bytes[i], &word, 8);
	}
	// One stored member of random bytes, as git stores what does not compress.
	return stored_zip(bytes);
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

namespace {

std::string packet(const std::string &payload)
{
	char length[5];
	// The length counts its own four digits: the 26-byte service line gives 30, written "001e". A
	// payload above 65531 bytes would need a fifth digit, which the buffer cuts off.
	std::snprintf(length, sizeof length, "%04zx", payload.size() + 4);
	return length + payload;
}

} // namespace

std::string advertisement_naming(const std::string &head)
{
	// The NUL before the capabilities is added as a string of its own, because inside a literal it
	// would end the text there. Each "0000" is a flush packet closing a section.
	return packet("# service=git-upload-pack\n") + "0000" +
	       packet(head + " HEAD" + std::string(1, '\0') + "side-band-64k symref=HEAD:refs/heads/main\n") +
	       packet(head + " refs/heads/main\n") + "0000";
}

std::unique_ptr<LoopbackServer> module_forge(const std::string &head, const std::string &archive, std::string &problem)
{
	const std::optional<LocalRepositoryAddress> address =
		parse_local_repository_url(QString::fromUtf8(VEXA_DATA_REPO_URL));
	if (!address) {
		problem = "the module's data address is not http://127.0.0.1:<port>/...";
		return nullptr;
	}
	try {
		return std::make_unique<LoopbackServer>(
			address->port,
			std::vector<std::pair<std::string, std::string>>{{"/info/refs?", advertisement_naming(head)},
									 {"/archive/main.zip", archive}});
	} catch (const std::runtime_error &) {
		problem = "the module's data port is taken";
		return nullptr;
	}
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

void apply_downloaded(std::string body, const std::string &head)
{
	UpdateResult result;
	result.advertised = head;
	PreparedDownload download;
	prepare_download(std::move(body), head, download_context(plugin_state), nullptr, download);
	result.download = std::move(download);
	apply_update_result(std::move(result));
}

ModuleFolders::ModuleFolders()
{
	// The members are built before this body runs, so libobs is already up on the config folder.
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
	state.data_call.reset();
	state.data_size = 0;
	state.data_head.clear();
	state.twitch_dock.browser = &twitch;
	state.vk_dock.browser = &vk;
}

OpenDocks::~OpenDocks()
{
	PluginState &state = plugin_state;
	// The panels are members and die right after this body, so the global docks must drop their
	// pointers first.
	state.twitch_dock.browser = nullptr;
	state.vk_dock.browser = nullptr;
	state.data_call.reset();
	// Memory is let go on another thread; waiting keeps that work out of the next figure.
	state.releaser.wait();
	state.data_size = 0;
}
