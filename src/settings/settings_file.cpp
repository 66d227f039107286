#include "settings/settings_file.hpp"
#include "core/chat_sites.hpp"
#include "files/module_files.hpp"
#include "core/log_message.hpp"

#include <obs.hpp>

#include <QString>

#include <cinttypes>
#include <optional>
#include <string>

namespace {

constexpr char settings_file_name[] = "settings.json";
constexpr char temporary_extension[] = "tmp";
constexpr char backup_extension[] = "bak";

QString member_text(obs_data_t *data, const char *name)
{
	const char *text = obs_data_get_string(data, name);
	return QString::fromUtf8(text ? text : "");
}

// The module writes some 50 bytes; a larger file is not its own, and libobs's parser
// would hold the interface thread for as long as it takes.
constexpr uint64_t settings_cap = 65536;

bool is_settings_file(const std::string &path)
{
	return is_regular_file(path, settings_cap);
}

// A file left unread would take the configured channels with it without a word.
void report_if_too_large(const std::string &path)
{
	const std::optional<uint64_t> size = regular_file_size(path);
	if (size && *size > settings_cap)
		log_message(LOG_WARNING, "слишком большой файл, не прочитан: %s (%" PRIu64 " байт)", path.c_str(),
			    *size);
}

// libobs reads whatever the path names, and a folder there makes it allocate without
// bound: it is only ever given regular files of the module's size, decided from the size
// alone. A settings file that is no such file counts as missing, and the backup stands in
// for it as libobs would use it.
obs_data_t *load_settings_data(const std::string &path)
{
	const std::string backup = path + "." + backup_extension;
	report_if_too_large(path);
	const bool usable = is_settings_file(path);
	// The backup stands in for a file that is not there or not usable.
	if (!usable)
		report_if_too_large(backup);
	const bool backup_usable = is_settings_file(backup) || !file_exists(backup);
	if (usable || !file_exists(path))
		return obs_data_create_from_json_file_safe(path.c_str(), backup_usable ? backup_extension : nullptr);
	return is_settings_file(backup) ? obs_data_create_from_json_file(backup.c_str()) : nullptr;
}

} // namespace

ChannelSettings load_settings()
{
	ChannelSettings settings;
	const std::string path = module_config_path(settings_file_name);
	OBSDataAutoRelease data = path.empty() ? nullptr : load_settings_data(path);
	if (data) {
		// The file may have been edited by hand: it is cleaned exactly like typed input.
		for (const ChatSite *site : chat_sites)
			settings.*site->channel = site->normalize(member_text(data, site->settings_key));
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
	for (const ChatSite *site : chat_sites)
		obs_data_set_string(data, site->settings_key, (settings.*site->channel).c_str());
	// libobs opens the temporary name as it finds it: a FIFO there would block this thread
	// for ever and a link would be written through, so whatever is there goes first.
	const std::string temporary = path + "." + temporary_extension;
	if (path.empty() || !remove_file(temporary) ||
	    !obs_data_save_json_safe(data, path.c_str(), temporary_extension, backup_extension))
		log_message(LOG_WARNING, "не удалось сохранить %s", path.c_str());
}
