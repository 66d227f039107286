#include "bench_support.hpp"

#include "module/plugin_state.hpp"

#include <obs-module.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>

// The linked module entry point; obs-module.h declares it only inside OBS_DECLARE_MODULE.
MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module);

namespace {

uint32_t crc32_of(const std::string &bytes, size_t from, size_t count)
{
	static const std::array<uint32_t, 256> table = [] {
		std::array<uint32_t, 256> entries{};
		for (uint32_t n = 0; n < 256; ++n) {
			uint32_t c = n;
			for (int k = 0; k < 8; ++k)
				c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
			entries[n] = c;
		}
		return entries;
	}();
	uint32_t crc = 0xffffffffu;
	for (size_t i = from; i < from + count; ++i)
		crc = table[(crc ^ static_cast<unsigned char>(bytes[i])) & 0xff] ^ (crc >> 8);
	return crc ^ 0xffffffffu;
}

void put_le(std::string &bytes, size_t at, uint32_t value, size_t width)
{
	for (size_t i = 0; i < width; ++i)
		bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// One member stored as git stores what does not compress: its local header, the random
// bytes, the central directory entry and the end record, archive_size bytes in all.
// Every byte of the encoding varies, and the archive passes any check short of unpacking.
std::string random_archive(unsigned seed)
{
	const std::string name = "emotes.bin";
	const size_t local_header = 30 + name.size();
	const size_t directory = 46 + name.size();
	const size_t data_size = archive_size - local_header - directory - 22;
	std::mt19937_64 generator(seed);
	std::string bytes(archive_size, '\0');
	for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
		const uint64_t word = generator();
		std::memcpy(&bytes[i], &word, 8);
	}
	const uint32_t crc = crc32_of(bytes, local_header, data_size);
	const auto header = [&](size_t at, const char *signature, size_t fields_at) {
		bytes.replace(at, 4, signature, 4);
		std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
			  bytes.begin() + static_cast<std::ptrdiff_t>(at + fields_at), '\0');
	};
	// Local header: version 10, stored, then the CRC, both sizes and the name's length.
	header(0, "PK\3\4", 30);
	put_le(bytes, 4, 10, 2);
	put_le(bytes, 14, crc, 4);
	put_le(bytes, 18, static_cast<uint32_t>(data_size), 4);
	put_le(bytes, 22, static_cast<uint32_t>(data_size), 4);
	put_le(bytes, 26, static_cast<uint32_t>(name.size()), 2);
	bytes.replace(30, name.size(), name);
	// Central directory entry, at the end of the data.
	const size_t entry = local_header + data_size;
	header(entry, "PK\1\2", 46);
	put_le(bytes, entry + 4, 10, 2);
	put_le(bytes, entry + 6, 10, 2);
	put_le(bytes, entry + 16, crc, 4);
	put_le(bytes, entry + 20, static_cast<uint32_t>(data_size), 4);
	put_le(bytes, entry + 24, static_cast<uint32_t>(data_size), 4);
	put_le(bytes, entry + 28, static_cast<uint32_t>(name.size()), 2);
	bytes.replace(entry + 46, name.size(), name);
	// End record: one entry, the directory's size and offset, no comment.
	const size_t end = entry + directory;
	header(end, "PK\5\6", 22);
	put_le(bytes, end + 8, 1, 2);
	put_le(bytes, end + 10, 1, 2);
	put_le(bytes, end + 12, static_cast<uint32_t>(directory), 4);
	put_le(bytes, end + 16, static_cast<uint32_t>(entry), 4);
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
