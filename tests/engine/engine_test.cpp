// The module's pages in a real browser engine: the startup script, database updates
// and the dialog's reload, seen from inside the pages.

#include "engine_run.hpp"
#include "host_window.hpp"
#include "git_server.hpp"
#include "obs_run.hpp"
#include "page_reload_action.hpp"
#include "settings_dialog_driver.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QWebEngineProfile>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

constexpr char twitch_dock[] = "vexa-twitch";
constexpr char vk_dock[] = "vexa-vk";

// Sizes of the databases the sample page script was handed, as JSON.
QString databases(const EngineRun &run, const char *dock)
{
	return run.json(dock, "window.__vexaSample && window.__vexaSample.databases");
}

QString json_list(std::initializer_list<size_t> sizes)
{
	QStringList items;
	for (size_t size : sizes)
		items << QString::number(size);
	return '[' + items.join(',') + ']';
}

} // namespace

// What a page sees of the panel: the startup script after its own scripts and its load
// event, and window.close replaced before them.
constexpr char after_the_load[] = "{\"readyState\":\"complete\",\"afterOwnScripts\":true,\"afterLoadEvent\":true}";

TEST(Engine, StartupScriptRunsAfterThePageHasLoadedWithTheConfiguredLogin)
{
	EngineRun run;
	run.write_settings("vexa_streamer", "Vexa.Streamer");
	run.start();

	for (const char *dock : {twitch_dock, vk_dock}) {
		SCOPED_TRACE(dock);
		ASSERT_TRUE(run.wait_for(dock, sample_page_ready));
		EXPECT_EQ(run.json(dock, "window.__sampleChat.startupScript"), after_the_load);
		EXPECT_EQ(run.json(dock, "JSON.parse(window.__sampleChat.configuration)"),
			  "{\"twitchChannel\":\"vexa_streamer\"}");
		EXPECT_EQ(run.json(dock, "window.__sampleChat.closeReplaced"), "true");
		EXPECT_EQ(run.json(dock, "window.__sampleChat.loads"), "1");
		EXPECT_EQ(run.json(dock, "window.__vexaConfig"), "{\"twitchChannel\":\"vexa_streamer\"}");
		EXPECT_EQ(run.json(dock, "window.__vexaSample.twitchChannel"), "\"vexa_streamer\"");
		EXPECT_EQ(
			run.json(
				dock,
				"document.getElementById('vexa-sample-badge').textContent.indexOf('vexa_streamer') > 0"),
			"true");
	}
	// Each dock shows its own chat (offline, the host's sample of that address).
	EXPECT_EQ(run.json(twitch_dock, "[window.__sampleChat.site, window.__sampleChat.channel]"),
		  "[\"twitch\",\"vexa_streamer\"]");
	EXPECT_EQ(run.json(vk_dock, "[window.__sampleChat.site, window.__sampleChat.channel]"),
		  "[\"vk\",\"Vexa.Streamer\"]");
}

TEST(Engine, NewDatabaseReachesOpenPagesWithoutReload)
{
	GitServer server;
	server.commit({{"emotes.json", "{\"Kappa\": 1}\n"}});
	const size_t first_size = server.archive().size();
	server.start();

	EngineRun run;
	run.write_settings("vexa_streamer", "Vexa.Streamer");
	run.start();
	for (const char *dock : {twitch_dock, vk_dock}) {
		ASSERT_TRUE(run.wait_for(dock, sample_page_ready)) << dock;
		ASSERT_TRUE(run.wait_for(dock, "window.__vexaSample.databases.length === 1")) << dock;
		EXPECT_EQ(databases(run, dock), json_list({first_size})) << dock;
		// A mark that a reload would wipe.
		run.json(dock, "window.__kept = 'still here'");
	}

	server.commit({{"emotes.json", "{\"Kappa\": 1, \"PogChamp\": 2, \"LUL\": 3}\n"}, {"badges.json", "[]\n"}});
	const size_t second_size = server.archive().size();
	ASSERT_NE(first_size, second_size);
	ASSERT_TRUE(with_settings_dialog(run.tools_action(), [&](SettingsDialogView &dialog) {
		dialog.click_update();
		EXPECT_TRUE(run.wait_for(twitch_dock, "window.__vexaSample.databases.length === 2"));
		EXPECT_TRUE(run.wait_for(vk_dock, "window.__vexaSample.databases.length === 2"));
		dialog.click_cancel();
	}));

	for (const char *dock : {twitch_dock, vk_dock}) {
		SCOPED_TRACE(dock);
		EXPECT_EQ(databases(run, dock), json_list({first_size, second_size}));
		EXPECT_EQ(run.json(dock, "window.__sampleChat.loads"), "1");
		EXPECT_EQ(run.json(dock, "window.__kept"), "\"still here\"");
	}
}

TEST(Engine, TwitchLoginChangedInTheDialogReloadsTheVkLivePage)
{
	EngineRun run;
	run.write_settings("vexa_streamer", "Vexa.Streamer");
	run.start();
	for (const char *dock : {twitch_dock, vk_dock})
		ASSERT_TRUE(run.wait_for(dock, sample_page_ready)) << dock;
	ASSERT_EQ(run.json(vk_dock, "window.__sampleChat.loads"), "1");

	ASSERT_TRUE(with_settings_dialog(run.tools_action(), [](SettingsDialogView &dialog) {
		dialog.type(dialog.twitch_field, "other_streamer");
		dialog.click_ok();
	}));

	// The same VK Live page, loaded a second time, with the new login in its configuration.
	ASSERT_TRUE(run.wait_for(vk_dock, sample_page_ready + " && window.__sampleChat.loads === 2"));
	EXPECT_EQ(run.json(vk_dock, "[window.__sampleChat.channel, window.__vexaConfig.twitchChannel]"),
		  "[\"Vexa.Streamer\",\"other_streamer\"]");
	EXPECT_EQ(run.json(vk_dock, "window.__sampleChat.startupScript"), after_the_load);
	EXPECT_EQ(run.json(vk_dock, "window.__vexaSample.twitchChannel"), "\"other_streamer\"");

	// The Twitch dock went to the new channel's chat.
	ASSERT_TRUE(
		run.wait_for(twitch_dock, sample_page_ready + " && window.__sampleChat.channel === 'other_streamer'"));
	EXPECT_EQ(run.json(twitch_dock, "window.__vexaConfig.twitchChannel"), "\"other_streamer\"");
}

TEST(Engine, PopupOpensInAWindowOfItsOwnWithTheSameStore)
{
	EngineRun run;
	run.write_settings("vexa_streamer", "");
	run.start();
	ASSERT_TRUE(run.wait_for(twitch_dock, sample_page_ready));
	QWebEngineView *panel = run.view(twitch_dock);
	ASSERT_NE(panel, nullptr);

	// A login window, as the chat sites open one.
	run.json(twitch_dock, "!!window.open('/sample/twitch/login_window', 'login', 'width=400,height=500')");
	QWebEngineView *popup = nullptr;
	ASSERT_TRUE(wait_until([&] {
		for (QWebEngineView *view : panel->findChildren<QWebEngineView *>())
			if (view->isWindow() && view->isVisible())
				popup = view;
		return popup && popup->url().path() == "/sample/twitch/login_window";
	}));
	EXPECT_EQ(popup->page()->profile(), panel->page()->profile());
	EXPECT_FALSE(panel->page()->profile()->isOffTheRecord());
}

TEST(Engine, ChannelTypedInTheDialogShowsItsChatInTheWindow)
{
	EngineRun run;
	run.write_settings("", "");
	run.start();
	ASSERT_TRUE(with_settings_dialog(run.tools_action(), [](SettingsDialogView &dialog) {
		dialog.type(dialog.twitch_field, "vexa_streamer");
		dialog.click_ok();
	}));

	QDockWidget *dock = host::window()->find_dock(twitch_dock);
	ASSERT_NE(dock, nullptr);
	EXPECT_TRUE(dock->isVisible());
	EXPECT_FALSE(dock->isFloating());
	EXPECT_EQ(host::window()->dockWidgetArea(dock), Qt::RightDockWidgetArea);
	// The chat page itself has the room of a usable chat.
	ASSERT_TRUE(run.wait_for(twitch_dock, sample_page_ready));
	EXPECT_TRUE(run.wait_for(twitch_dock, "window.innerWidth >= 280 && window.innerHeight >= 400"))
		<< run.json(twitch_dock, "[window.innerWidth, window.innerHeight]").toStdString();
}

// OBS makes a panel's browser when the panel is first shown: a dock closed at startup
// has no page, keeps the address and script it is given meanwhile, and shows the
// newest of them when opened.
TEST(Engine, HiddenDockGetsItsPageWhenFirstShown)
{
	GitServer server;
	server.commit({{"emotes.json", "{\"Kappa\": 1}\n"}});
	const size_t database_size = server.archive().size();
	server.start();
	EngineRun run;
	run.write_settings("vexa_streamer", "Vexa.Streamer");
	run.start(false);
	// The database's data call reaches panels without a page: it must do nothing there.
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база обновлена").empty(); }));
	for (const char *dock : {twitch_dock, vk_dock}) {
		ASSERT_NE(host::window()->find_dock(dock), nullptr) << dock;
		EXPECT_EQ(run.view(dock), nullptr) << dock;
	}

	// The dialog retargets the hidden Twitch dock and reloads the hidden VK Live page.
	ASSERT_TRUE(with_settings_dialog(run.tools_action(), [](SettingsDialogView &dialog) {
		dialog.type(dialog.twitch_field, "other_streamer");
		dialog.click_ok();
	}));
	process_events(std::chrono::milliseconds(500));
	EXPECT_EQ(run.view(twitch_dock), nullptr);
	EXPECT_EQ(run.view(vk_dock), nullptr);

	host::window()->find_dock(twitch_dock)->show();
	ASSERT_TRUE(run.wait_for(twitch_dock, sample_page_ready));
	EXPECT_EQ(run.json(twitch_dock, "[window.__sampleChat.channel, window.__sampleChat.loads]"),
		  "[\"other_streamer\",1]");
	EXPECT_EQ(run.json(twitch_dock, "window.__vexaConfig"), "{\"twitchChannel\":\"other_streamer\"}");
	EXPECT_EQ(run.json(twitch_dock, "window.__sampleChat.startupScript"), after_the_load);
	// The database came once, with the startup script.
	EXPECT_EQ(databases(run, twitch_dock), json_list({database_size}));
	EXPECT_EQ(run.view(vk_dock), nullptr);

	host::window()->find_dock(vk_dock)->show();
	ASSERT_TRUE(run.wait_for(vk_dock, sample_page_ready));
	EXPECT_EQ(run.json(vk_dock, "[window.__sampleChat.loads, window.__vexaConfig.twitchChannel]"),
		  "[1,\"other_streamer\"]");
	EXPECT_EQ(databases(run, vk_dock), json_list({database_size}));
}

TEST(Engine, ReloadActionReloadsBothPagesWithTheStartupScript)
{
	EngineRun run;
	run.write_settings("vexa_streamer", "Vexa.Streamer");
	run.start();
	QAction *reload = add_page_reload_action(*host::window());
	for (const char *dock : {twitch_dock, vk_dock}) {
		ASSERT_TRUE(run.wait_for(dock, sample_page_ready)) << dock;
		run.json(dock, "window.__kept = 'gone after a reload'");
	}

	reload->trigger();
	for (const char *dock : {twitch_dock, vk_dock}) {
		SCOPED_TRACE(dock);
		ASSERT_TRUE(run.wait_for(dock, sample_page_ready + " && window.__sampleChat.loads === 2"));
		EXPECT_EQ(run.json(dock, "window.__kept === undefined"), "true");
		EXPECT_EQ(run.json(dock, "window.__sampleChat.startupScript"), after_the_load);
		EXPECT_EQ(run.json(dock, "window.__vexaSample.twitchChannel"), "\"vexa_streamer\"");
	}
}
