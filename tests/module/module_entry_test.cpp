// The module file as OBS sees it: loaded through libobs's module loader.

#include "obs_run.hpp"
#include "vexa_run.hpp"
#include "host_window.hpp"

#include <gtest/gtest.h>

#include <obs-module.h>
#include <obs.hpp>
#include <util/platform.h>

#include <QMenu>

#include <dlfcn.h>

#include <string>

namespace fs = std::filesystem;

namespace {

class ModuleEntry : public testing::Test {
protected:
	TempFolder config{"vexa-config"};
	TempFolder data{"vexa-data"};
	ObsRun run{config.path()};

	template<typename Function> Function entry(const char *name)
	{
		return reinterpret_cast<Function>(os_dlsym(obs_get_module_lib(run.vexa()), name));
	}
};

TEST_F(ModuleEntry, LoadLineCarriesPrefixAndVersion)
{
	run.load_vexa(data.path());
	EXPECT_EQ(host::log_lines_with("[vexa]"), std::vector<std::string>{"[vexa] plugin loaded (version 0.8.0)"});
}

TEST_F(ModuleEntry, ReportsSdkVersion)
{
	run.load_vexa(data.path());
	auto module_ver = entry<uint32_t (*)()>("obs_module_ver");
	ASSERT_NE(module_ver, nullptr);
	EXPECT_EQ(module_ver(), static_cast<uint32_t>(LIBOBS_SDK_API_VER));
}

// In the language OBS runs in, English for one Vexa has no texts for, and again after OBS
// changes its language.
TEST_F(ModuleEntry, DescriptionFollowsTheLanguageOfObs)
{
	copy_data_files(data.path());
	run.load_vexa(data.path());
	const char english[] = "Vexa: emotes, icons and nickname effects in Twitch and VK Live chats";
	const char russian[] = "Vexa: смайлы, иконки и эффекты ников в чатах Twitch и VK Live";
	const std::pair<const char *, const char *> cases[] = {{"en-US", english},
							       {"ru-RU", russian},
							       {"de-DE", english},
							       {"xx-YY", english},
							       {"ru-RU", russian}};
	for (const auto &[locale, description] : cases) {
		obs_set_locale(locale);
		EXPECT_STREQ(obs_get_module_description(run.vexa()), description) << locale;
	}
}

// OBS 32's Plugin Manager and OBS's log name the module by these, not by its file name.
TEST_F(ModuleEntry, ReportsItsNameAndAuthor)
{
	run.load_vexa(data.path());
	EXPECT_STREQ(obs_get_module_name(run.vexa()), "Vexa");
	EXPECT_STREQ(obs_get_module_author(run.vexa()), "The Vexa developers");
	EXPECT_STREQ(obs_get_module_file_name(run.vexa()), "vexa.so");
}

// The manifest OBS 32 reads from the data folder: valid JSON, made from buildspec.json.
TEST(ModuleManifest, NamesTheModuleAndTheVersionOfTheBuild)
{
	OBSDataAutoRelease manifest = obs_data_create_from_json_file(VEXA_MANIFEST_FILE);
	OBSDataAutoRelease buildspec = obs_data_create_from_json_file(VEXA_SOURCE_DIR "/buildspec.json");
	ASSERT_TRUE(manifest) << VEXA_MANIFEST_FILE << " is not JSON";
	ASSERT_TRUE(buildspec);
	EXPECT_STREQ(obs_data_get_string(manifest, "display_name"), "Vexa");
	EXPECT_STREQ(obs_data_get_string(manifest, "id"), "vexa");
	EXPECT_STREQ(obs_data_get_string(manifest, "version"), obs_data_get_string(buildspec, "version"));
	EXPECT_STRNE(obs_data_get_string(manifest, "description"), "");
}

TEST_F(ModuleEntry, LocaleLookupIsReplacedAndFreed)
{
	write_whole_file(data.path() / "locale" / "en-US.ini", "Greeting=\"Hello\"\nOnlyEnglish=\"Yes\"\n");
	write_whole_file(data.path() / "locale" / "ru-RU.ini", "Greeting=\"Привет\"\n");
	run.load_vexa(data.path());
	auto set_locale = entry<void (*)(const char *)>("obs_module_set_locale");
	auto free_locale = entry<void (*)()>("obs_module_free_locale");
	auto get_string = entry<bool (*)(const char *, const char **)>("obs_module_get_string");

	const char *text = nullptr;
	ASSERT_TRUE(get_string("Greeting", &text)); // libobs set "en-US" while loading
	EXPECT_STREQ(text, "Hello");

	set_locale("ru-RU");
	ASSERT_TRUE(get_string("Greeting", &text));
	EXPECT_STREQ(text, "Привет");
	ASSERT_TRUE(get_string("OnlyEnglish", &text)); // the default locale fills the gaps
	EXPECT_STREQ(text, "Yes");

	free_locale();
	EXPECT_FALSE(get_string("Greeting", &text));
	free_locale(); // a null lookup is fine
	EXPECT_FALSE(get_string("Greeting", &text));
}

TEST_F(ModuleEntry, OtherFrontendEventsDoNothing)
{
	run.load_browser();
	run.load_vexa(data.path());
	const size_t lines_before = host::log_lines().size();
	for (int event = 0; event <= 50; ++event) {
		if (event == OBS_FRONTEND_EVENT_FINISHED_LOADING || event == OBS_FRONTEND_EVENT_EXIT)
			continue;
		host::fire_event(static_cast<obs_frontend_event>(event));
	}
	EXPECT_EQ(host::log_lines().size(), lines_before);
	EXPECT_TRUE(run.browser()->calls.empty());
	EXPECT_TRUE(host::window()->dock_ids().empty());
	EXPECT_TRUE(host::window()->tools_menu()->actions().empty());
}

TEST(ModuleFile, ResolvesEverySymbolAndExportsTheEntryPoints)
{
	// libobs loads lazily; binding everything now shows a symbol the module lacks.
	void *handle = dlopen(VEXA_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(handle, nullptr) << dlerror();
	for (const char *name : {"obs_module_set_pointer", "obs_module_ver", "obs_module_get_string",
				 "obs_module_set_locale", "obs_module_free_locale", "obs_module_name",
				 "obs_module_author", "obs_module_description", "obs_module_load", "obs_module_unload"})
		EXPECT_NE(dlsym(handle, name), nullptr) << name << " is not exported by its C name";
	dlclose(handle);
}

// OBS clears the frontend's callbacks right after the exit event: the module's goes at
// the event, and the unload that follows makes no frontend call.
TEST_F(ModuleEntry, ExitEventRemovesTheEventCallback)
{
	const size_t before = host::event_callback_count();
	run.load_vexa(data.path());
	host::fire_event(OBS_FRONTEND_EVENT_EXIT);
	EXPECT_EQ(host::event_callback_count(), before);
	run.close();
	EXPECT_TRUE(host::log_lines_with("with no callbacks").empty());
}

TEST_F(ModuleEntry, UnloadRemovesTheEventCallback)
{
	const size_t before = host::event_callback_count();
	run.load_vexa(data.path());
	EXPECT_EQ(host::event_callback_count(), before + 1);
	entry<void (*)()>("obs_module_unload")();
	EXPECT_EQ(host::event_callback_count(), before);
}

} // namespace
