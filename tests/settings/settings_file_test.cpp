// The settings file against real files through real libobs.
//
// load_settings and save_settings are linked into the test. The linked code asks libobs for
// its paths with the test's own copy of the module handle, so the test opens the real vexa.so
// through libobs and hands that handle to the linked obs_module_set_pointer: the files then live
// in <config>/plugin_config/vexa, where OBS puts them for the module.

#include "settings/settings_file.hpp"
#include "fifo_unblocker.hpp"
#include "obs_run.hpp"

#include <gtest/gtest.h>

#include <obs-module.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The linked module entry point; obs-module.h declares it only inside OBS_DECLARE_MODULE.
MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module);

namespace {

void expect_names(const ChannelSettings &settings, const ChannelSettings &expected)
{
	EXPECT_EQ(settings.twitch, expected.twitch);
	EXPECT_EQ(settings.vk, expected.vk);
}

struct FileCase {
	const char *label;
	std::string content;
	ChannelSettings expected;
};

class SettingsFile : public testing::Test {
protected:
	TempFolder config{"vexa-config"};
	TempFolder data{"vexa-data"};
	ObsRun run{config.path()};

	void SetUp() override { obs_module_set_pointer(run.load_vexa(data.path())); }

	fs::path file() const { return run.vexa_config_folder() / "settings.json"; }
	fs::path backup() const { return run.vexa_config_folder() / "settings.json.bak"; }

	void check_loads(const std::vector<FileCase> &cases)
	{
		for (const FileCase &c : cases) {
			SCOPED_TRACE(c.label);
			write_whole_file(file(), c.content);
			expect_names(load_settings(), c.expected);
		}
	}

	QJsonObject saved_object() const
	{
		const std::string text = read_whole_file(file());
		const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
		EXPECT_TRUE(document.isObject()) << text;
		return document.object();
	}
};

std::string garbage()
{
	std::string bytes;
	for (int i = 0; i < 4096; ++i)
		bytes += static_cast<char>((i * 131 + 7) & 0xff);
	return bytes;
}

TEST_F(SettingsFile, MissingFileLoadsTwoEmptyNamesSilently)
{
	const size_t lines_before = host::log_lines().size();
	expect_names(load_settings(), {"", ""});
	EXPECT_EQ(host::log_lines().size(), lines_before);
	EXPECT_FALSE(fs::exists(run.vexa_config_folder()));
}

TEST_F(SettingsFile, BadFilesLoadAsEmptyNames)
{
	const std::string mebibyte(1 << 20, 'a');
	check_loads({
		{"empty file", "", {"", ""}},
		{"invalid JSON", R"({"twitch": "vexa", "vk": "Vexa")", {"", ""}},
		{"JSON array", R"(["vexa", {"twitch": "vexa", "vk": "Vexa"}])", {"", ""}},
		{"JSON string", R"("vexa")", {"", ""}},
		{"number member", R"({"twitch": 12345, "vk": "Vexa"})", {"", "Vexa"}},
		{"object members", R"({"twitch": {"twitch": "vexa"}, "vk": {"vk": "Vexa"}})", {"", ""}},
		{"null members", R"({"twitch": null, "vk": null})", {"", ""}},
		{"boolean and array members", R"({"twitch": true, "vk": ["Vexa"]})", {"", ""}},
		{"duplicate member", R"({"twitch": "vexa", "twitch": "other", "vk": "Vexa"})", {"", ""}},
		{"1 MiB strings", R"({"twitch": ")" + mebibyte + R"(", "vk": ")" + mebibyte + "\"}", {"", ""}},
		{"1 MiB links",
		 R"({"twitch": "https://www.twitch.tv/)" + mebibyte + R"(", "vk": "https://live.vkvideo.ru/)" +
			 mebibyte + "\"}",
		 {"", ""}},
		{"binary garbage", garbage(), {"", ""}},
		{"garbage after a good start",
		 std::string(R"({"twitch": "vexa)") + std::string("\0\xff\xfe", 3) + garbage(),
		 {"", ""}},
		{"invalid UTF-8", "{\"twitch\": \"vexa\xff\", \"vk\": \"Vexa\"}", {"", ""}},
		{"UTF-16 surrogate as UTF-8", "{\"twitch\": \"\xed\xa0\x80\", \"vk\": \"Vexa\"}", {"", ""}},
		{"escaped NUL", R"({"twitch": "vexa\u0000streamer", "vk": "Vexa"})", {"", ""}},
		{"script in a member", R"({"twitch": "vexa';alert(1)//", "vk": "Vexa\"</script>"})", {"", ""}},
	});
	// The load line, and for each 1 MiB file the warning that it was too large to read.
	const std::string too_large = "[vexa] слишком большой файл, не прочитан: " + file().u8string() + " (";
	EXPECT_EQ(host::log_lines_with(too_large).size(), 2u);
	EXPECT_EQ(host::log_lines_with("[vexa]").size(), 3u);
}

TEST_F(SettingsFile, StoredTextIsCleanedLikeTypedInput)
{
	check_loads({
		{"links",
		 R"({"twitch": "https://www.twitch.tv/popout/Vexa_Streamer/chat", "vk": "https://live.vkvideo.ru/Vexa.Streamer/only-chat"})",
		 {"vexa_streamer", "Vexa.Streamer"}},
		{"only twitch", R"({"twitch": "vexa"})", {"vexa", ""}},
		{"hyphen in the login", R"({"twitch": "vexa-streamer", "vk": "Vexa-Streamer"})", {"", "Vexa-Streamer"}},
		{"spaces and capitals", R"({"vk": "  Vexa  ", "twitch": "  VEXA  "})", {"vexa", "Vexa"}},
		{"escaped letters", R"({"twitch": "\u0056exa", "vk": "\u0056exa"})", {"vexa", "Vexa"}},
		{"byte order mark", "\xef\xbb\xbf{\"twitch\": \"vexa\", \"vk\": \"Vexa\"}", {"vexa", "Vexa"}},
		{"member added by hand", R"({"twitch": "vexa", "theme": "dark", "vk": "Vexa"})", {"vexa", "Vexa"}},
	});
}

TEST_F(SettingsFile, SaveCreatesTheFolderAndWritesExactlyBothMembers)
{
	ASSERT_FALSE(fs::exists(run.vexa_config_folder()));
	save_settings({"vexa_streamer", "Vexa.Streamer"});
	QJsonObject saved = saved_object();
	EXPECT_EQ(saved.keys(), (QStringList{"twitch", "vk"}));
	EXPECT_EQ(saved.value("twitch").toString(), "vexa_streamer");
	EXPECT_EQ(saved.value("vk").toString(), "Vexa.Streamer");
	expect_names(load_settings(), {"vexa_streamer", "Vexa.Streamer"});

	save_settings({"", ""});
	saved = saved_object();
	EXPECT_EQ(saved.keys(), (QStringList{"twitch", "vk"}));
	for (const char *member : {"twitch", "vk"}) {
		EXPECT_TRUE(saved.value(member).isString()) << member;
		EXPECT_EQ(saved.value(member).toString(), QString()) << member;
	}
	expect_names(load_settings(), {"", ""});
}

TEST_F(SettingsFile, MemberAddedByHandIsGoneAfterTheNextSave)
{
	write_whole_file(file(), R"({"theme": "dark", "twitch": "vexa", "vk": "Vexa", "extra": {"a": [1, 2]}})");
	save_settings(load_settings());
	const QJsonObject saved = saved_object();
	EXPECT_EQ(saved.keys(), (QStringList{"twitch", "vk"}));
	EXPECT_EQ(saved.value("twitch").toString(), "vexa");
	EXPECT_EQ(saved.value("vk").toString(), "Vexa");
}

TEST_F(SettingsFile, BrokenFileFallsBackToTheEarlierSave)
{
	struct Case {
		const char *label;
		// What replaces the file after two saves; nothing means the file is gone, as after
		// a save interrupted between its two renames.
		std::optional<std::string> main_file;
		std::optional<std::string> backup_file;
		ChannelSettings expected;
	};
	const std::vector<Case> cases = {
		{"invalid JSON", std::string(R"({"twitch": "later")"), std::nullopt, {"earlier", "Earlier"}},
		{"empty file", std::string(), std::nullopt, {"earlier", "Earlier"}},
		{"binary garbage", garbage(), std::nullopt, {"earlier", "Earlier"}},
		{"file gone", std::nullopt, std::nullopt, {"earlier", "Earlier"}},
		// An array is valid JSON: libobs reads it as an empty object and keeps the backup unused.
		{"JSON array", std::string(R"(["later"])"), std::nullopt, {"", ""}},
		{"backup broken too", std::string("{"), std::string("not JSON"), {"", ""}},
		// The backup holds text edited by hand: it is cleaned as well.
		{"bad name in the backup",
		 std::string("{"),
		 std::string(R"({"twitch": "@later", "vk": "Later"})"),
		 {"", "Later"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		save_settings({"earlier", "Earlier"});
		save_settings({"later", "Later"});
		ASSERT_TRUE(fs::exists(backup()));
		if (c.main_file)
			write_whole_file(file(), *c.main_file);
		else
			fs::remove(file());
		if (c.backup_file)
			write_whole_file(backup(), *c.backup_file);

		expect_names(load_settings(), c.expected);
		// libobs has moved the backup into the broken file's place: the next start reads the same.
		expect_names(load_settings(), c.expected);
	}
}

TEST_F(SettingsFile, FailedSaveKeepsThePreviousNames)
{
	save_settings({"earlier", "Earlier"});
	// A folder where libobs writes its temporary file makes the save fail even for root.
	fs::create_directories(run.vexa_config_folder() / "settings.json.tmp");
	save_settings({"later", "Later"});
	expect_names(load_settings(), {"earlier", "Earlier"});
	EXPECT_EQ(host::log_lines_with("[vexa] не удалось сохранить"),
		  std::vector<std::string>{"[vexa] не удалось сохранить " + file().u8string()});
}

// libobs would read a folder in the file's place as a file of absurd size; it counts as
// no file, and the backup stands in for it as it would for a missing file.
TEST_F(SettingsFile, FolderInPlaceOfTheFileCountsAsMissing)
{
	save_settings({"earlier", "Earlier"});
	save_settings({"later", "Later"}); // the earlier save is now the backup
	fs::remove(file());
	fs::create_directories(file() / "inside");
	expect_names(load_settings(), {"earlier", "Earlier"});

	fs::remove(backup());
	expect_names(load_settings(), {"", ""});
	fs::create_directories(backup());
	expect_names(load_settings(), {"", ""});
	EXPECT_TRUE(fs::is_directory(file() / "inside"));
}

// Peak resident size of this process so far, in MiB.
long peak_mebibytes()
{
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	return usage.ru_maxrss / 1024;
}

// The module writes some 50 bytes: a file over 64 KiB is not its own and counts as
// missing, decided from its size; a 1 GiB file is never read into memory.
TEST_F(SettingsFile, FileOverSixtyFourKibibytesCountsAsMissing)
{
	save_settings({"earlier", "Earlier"});
	save_settings({"later", "Later"}); // the earlier save is now the backup
	const std::string later = read_whole_file(file());
	const std::string padded = later.substr(0, later.rfind('}')) + std::string(65536, ' ');

	// Each load that leaves a file unread says so once, with the file and its size.
	const auto warnings = [] {
		return host::log_lines_with("[vexa] слишком большой файл");
	};
	const auto warning = [](const fs::path &path, uint64_t size) {
		return "[vexa] слишком большой файл, не прочитан: " + path.u8string() + " (" + std::to_string(size) +
		       " байт)";
	};
	write_whole_file(file(), padded.substr(0, 65535) + "}");
	expect_names(load_settings(), {"later", "Later"});
	EXPECT_TRUE(warnings().empty());
	write_whole_file(file(), padded.substr(0, 65536) + "}");
	expect_names(load_settings(), {"earlier", "Earlier"});
	EXPECT_EQ(warnings(), std::vector<std::string>{warning(file(), 65537)});

	const long peak_before = peak_mebibytes();
	fs::resize_file(file(), uint64_t(1) << 30);
	expect_names(load_settings(), {"earlier", "Earlier"});
	fs::resize_file(backup(), uint64_t(1) << 30);
	expect_names(load_settings(), {"", ""});
	EXPECT_LT(peak_mebibytes() - peak_before, 256) << "a large settings file was read";
	EXPECT_EQ(fs::file_size(file()), uint64_t(1) << 30);
	EXPECT_EQ(warnings(),
		  (std::vector<std::string>{warning(file(), 65537), warning(file(), uint64_t(1) << 30),
					    warning(file(), uint64_t(1) << 30), warning(backup(), uint64_t(1) << 30)}));
	const std::vector<host::LogLine> lines = host::log_lines();
	for (const host::LogLine &line : lines)
		EXPECT_TRUE(line.text.rfind("[vexa] слишком", 0) != 0 || line.level == LOG_WARNING) << line.text;
}

// libobs opens its temporary file as it finds it: a FIFO there must not block the save
// (and OBS with it), a link must not carry it elsewhere.
TEST_F(SettingsFile, SpecialFileAtTheTemporaryNameIsReplaced)
{
	TempFolder elsewhere;
	const fs::path victim = elsewhere.path() / "victim";
	const fs::path temporary = run.vexa_config_folder() / "settings.json.tmp";
	for (const char *what : {"fifo", "link", "leftover"}) {
		SCOPED_TRACE(what);
		save_settings({"earlier", "Earlier"});
		write_whole_file(victim, "precious");
		std::unique_ptr<FifoUnblocker> fifo;
		if (std::string(what) == "fifo")
			fifo = std::make_unique<FifoUnblocker>(temporary);
		else if (std::string(what) == "link")
			fs::create_symlink(victim, temporary);
		else
			write_whole_file(temporary, std::string(100000, 'o'));

		save_settings({"later", "Later"});
		if (fifo) {
			EXPECT_FALSE(fifo->was_needed()) << "the save waited on the FIFO";
		}
		// Never read unless it is a file: a FIFO renamed into its place would block the test.
		ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
		expect_names(load_settings(), {"later", "Later"});
		EXPECT_EQ(read_whole_file(victim), "precious");
		EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
	}
	EXPECT_TRUE(host::log_lines_with("[vexa] не удалось сохранить").empty());
}

} // namespace
