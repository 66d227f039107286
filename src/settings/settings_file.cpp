#include "settings/settings_file.hpp"
#include "settings/channel_names.hpp"
#include "files/module_files.hpp"

#include <obs.hpp>

#include <QString>

#include <string>

namespace {

constexpr char settings_file_name[] = "settings.json";
constexpr char temporary_extension[] = "tmp";
constexpr char backup_extension[] = "bak";
constexpr char twitch_member[] = "twitch";
constexpr char vk_member[] = "vk";

QString member_text(obs_data_t *data, const char *name)
{
	const char *text = obs_data_get_string(data, name);
	return QString::fromUtf8(text ? text : "");
}

} // namespace

ChannelSettings load_settings()
{
	ChannelSettings settings;
	const std::string path = module_config_path(settings_file_name);
	OBSDataAutoRelease data = obs_data_create_from_json_file_safe(path.c_str(), backup_extension);
	if (data) {
		// The file may have been edited by hand: it is cleaned exactly like typed input.
		settings.twitch = normalize_twitch_channel(member_text(data, twitch_member));
		settings.vk = normalize_vk_channel(member_text(data, vk_member));
	}
	return settings;
}

void save_settings(const ChannelSettings &settings)
{
	const std::string path = module_config_path(settings_file_name);
	// OBS does not create the module's configuration folder.
	create_parent_folder(path);
	// Built new each time, so members added by hand do not survive a save.
	OBSDataAutoRelease data = obs_data_create();
	obs_data_set_string(data, twitch_member, settings.twitch.c_str());
	obs_data_set_string(data, vk_member, settings.vk.c_str());
	obs_data_save_json_safe(data, path.c_str(), temporary_extension, backup_extension);
}
