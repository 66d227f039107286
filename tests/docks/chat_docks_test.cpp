// The two chat docks in the stand-in main window, and every call their browsers get.

#include "host_window.hpp"
#include "settings_dialog_driver.hpp"
#include "vexa_run.hpp"

#include <gtest/gtest.h>

#include "core/frontend_compat.hpp"

#include <QAction>
#include <QDockWidget>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>

namespace {

const std::string page_script = "/* page */";

// The whole startup script a panel should get: the configuration with the Twitch channel, then the
// page script. For "a" it reads window.__vexaConfig={twitchChannel:"a"}; then the page script and
// a lone semicolon, each on its own line. The name goes in unescaped, so pass only names that need
// no escaping. The VK panel is expected to get the same text, Twitch channel included.
std::string script_for(const std::string &twitch)
{
	return "window.__vexaConfig={twitchChannel:\"" + twitch + "\"};\n" + page_script + "\n;";
}

// What a panel gets at startup once its widget exists, in this order. Panels are numbered from 1
// as they are created; number 0 marks calls that belong to no panel, such as create_widget.
std::vector<BrowserCall> created_panel(int panel, const std::string &twitch)
{
	return {{panel, "allowAllPopups", "true"}, {panel, "setStartupScript", script_for(twitch)}};
}

std::vector<std::string> dock_menu_titles()
{
	std::vector<std::string> titles;
	for (QAction *action : host::window()->docks_menu()->actions())
		titles.push_back(action->text().toStdString());
	return titles;
}

// Confirms the settings dialog with these two field texts and returns the browser
// calls it caused, up to the end of the page loads it started.
std::vector<BrowserCall> confirm_dialog(VexaRun &vexa, const QString &twitch, const QString &vk)
{
	// The call list holds everything since startup, so its length now marks where this dialog's
	// own calls begin.
	const size_t before = vexa.browser().calls.size();
	const bool shown = with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		view.type(view.twitch_field, twitch);
		view.type(view.vk_field, vk);
		view.click_ok();
	});
	// EXPECT and not ASSERT, here and below: a fatal assertion returns without a value, which a
	// function returning a vector cannot do.
	EXPECT_TRUE(shown);
	EXPECT_TRUE(vexa.wait_for_loads());
	return {vexa.browser().calls.begin() + static_cast<std::ptrdiff_t>(before), vexa.browser().calls.end()};
}

class ChatDocks : public testing::Test {
protected:
	// Settings and page script are written before the module starts, so that startup already finds
	// them. `prepare` gets the browser control to set up failures for the first docks. A failed
	// ASSERT in here leaves only this function; the test's body still runs on.
	void start(const std::string &twitch, const std::string &vk,
		   const std::function<void(RecordingBrowserControl *)> &prepare = {})
	{
		vexa.write_settings(twitch, vk);
		vexa.write_page_script(page_script);
		vexa.start("full", prepare);
		// The first update check fails at once (no server); its result changes no panel.
		ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база").empty(); }));
	}

	VexaRun vexa;
};

// Pins the full startup sequence: the browser is initialized and the cookie manager made once,
// then each dock gets its widget, popups and script before the next one begins. No "browser
// created" follows, because the docks start hidden and a browser comes only with the first
// showing.
TEST_F(ChatDocks, BothDocksAreCreatedTwitchFirst)
{
	start("vexa_streamer", "Vexa.Live-1");

	const std::vector<BrowserCall> expected = {
		{0, "init_browser", ""},
		{0, "wait_for_browser_init", ""},
		{0, "create_cookie_manager", "vexa_cookies persist"},
		{0, "create_widget", twitch_url("vexa_streamer") + " with store"},
		{1, "allowAllPopups", "true"},
		{1, "setStartupScript", script_for("vexa_streamer")},
		{0, "create_widget", vk_url("Vexa.Live-1") + " with store"},
		{2, "allowAllPopups", "true"},
		{2, "setStartupScript", script_for("vexa_streamer")},
	};
	EXPECT_EQ(vexa.browser().calls, expected);

	EXPECT_EQ(host::window()->dock_ids(), (std::vector<std::string>{"vexa-twitch", "vexa-vk"}));
	EXPECT_EQ(dock_menu_titles(), (std::vector<std::string>{"Vexa: Twitch", "Vexa: VK Live"}));
	for (const char *id : {"vexa-twitch", "vexa-vk"}) {
		SCOPED_TRACE(id);
		QDockWidget *dock = vexa.dock(id);
		ASSERT_NE(dock, nullptr);
		QWidget *container = dock->widget();
		ASSERT_NE(container, nullptr);
		EXPECT_EQ(container->minimumSize(), QSize(220, 200));
		ASSERT_NE(container->layout(), nullptr);
		EXPECT_EQ(container->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
		ASSERT_EQ(container->layout()->count(), 1);
		QWidget *browser = container->layout()->itemAt(0)->widget();
		// The Twitch dock was created first and so holds panel 1, the VK dock panel 2.
		EXPECT_EQ(browser, vexa.browser().panels.at(std::string(id) == "vexa-twitch" ? 1 : 2).data());
		EXPECT_EQ(browser->parentWidget(), container);
	}
}

TEST_F(ChatDocks, NoChannelsNoDockAndNoDockLog)
{
	start("", "");
	EXPECT_TRUE(host::window()->dock_ids().empty());
	// Entry 0 is the one that stands for no panel, so a size of 1 means none was made.
	EXPECT_TRUE(vexa.browser().panels.size() == 1u) << "no panel was created";
	EXPECT_TRUE(host::log_lines_with("дока").empty());
}

TEST_F(ChatDocks, FailedTwitchBrowserStillCreatesVkDock)
{
	start("vexa_streamer", "vexa_vk",
	      [](RecordingBrowserControl *control) { control->failing_urls.insert(twitch_url("vexa_streamer")); });

	EXPECT_EQ(host::log_lines_with("[vexa] не удалось создать браузер"),
		  std::vector<std::string>{"[vexa] не удалось создать браузер для дока vexa-twitch"});
	EXPECT_EQ(host::window()->dock_ids(), std::vector<std::string>{"vexa-vk"});
	// The failed Twitch widget used up no number, so the VK panel is number 1 here and not 2.
	EXPECT_EQ(vexa.browser().calls_of(1), created_panel(1, "vexa_streamer"));

	// The next confirmed dialog tries the Twitch dock again from the start, and shows it.
	vexa.browser().failing_urls.clear();
	const auto calls = confirm_dialog(vexa, "vexa_streamer", "vexa_vk");
	// The retried Twitch dock becomes panel 2. Nothing is expected for panel 1: the VK dock is
	// there and its channel is unchanged.
	const std::vector<BrowserCall> expected = {
		{0, "create_widget", twitch_url("vexa_streamer") + " with store"},
		{2, "allowAllPopups", "true"},
		{2, "setStartupScript", script_for("vexa_streamer")},
		{2, "browser created", twitch_url("vexa_streamer")},
		{2, "startup script ran", script_for("vexa_streamer"), twitch_url("vexa_streamer")},
	};
	EXPECT_EQ(calls, expected);
	EXPECT_EQ(host::window()->dock_ids().size(), 2u);
}

TEST_F(ChatDocks, SameChannelsTouchNoBrowser)
{
	start("vexa_streamer", "vexa_vk");
	EXPECT_TRUE(confirm_dialog(vexa, "vexa_streamer", "vexa_vk").empty());
	// The texts differ but name the same channels: the spaces and capitals of the login and the
	// address in front of the VK name must be gone before the comparison.
	EXPECT_TRUE(confirm_dialog(vexa, "  Vexa_Streamer ", "https://live.vkvideo.ru/vexa_vk").empty());
}

TEST_F(ChatDocks, RetargetKeepsTheBrowserAndGivesItTheScriptFirst)
{
	start("vexa_streamer", "vexa_vk");
	QWidget *vk_container = vexa.dock("vexa-vk")->widget();

	// Only the VK name changes, so panel 1 must get no call. The script is set ahead of the
	// address because it runs as a page loads.
	const auto calls = confirm_dialog(vexa, "vexa_streamer", "other.channel");
	const std::vector<BrowserCall> expected = {
		{2, "setStartupScript", script_for("vexa_streamer")},
		{2, "setURL", vk_url("other.channel")},
	};
	EXPECT_EQ(calls, expected);
	// The same container as before shows that the dock was retargeted and not rebuilt.
	EXPECT_EQ(vexa.dock("vexa-vk")->widget(), vk_container);
}

// A dock that has never been shown has no browser: what the dialog changes is only
// stored, and the first showing opens the address and script in force by then.
TEST_F(ChatDocks, HiddenDockRetargetedOpensTheNewAddressWhenFirstShown)
{
	start("vexa_streamer", "vexa_vk");
	ASSERT_FALSE(vexa.dock("vexa-vk")->isVisible());

	auto calls = confirm_dialog(vexa, "new_login", "vexa_vk");
	// The Twitch panel has calls of its own for the new login; only those of the hidden VK panel
	// are compared here.
	calls.erase(std::remove_if(calls.begin(), calls.end(), [](const BrowserCall &call) { return call.panel != 2; }),
		    calls.end());
	// A new Twitch login concerns the VK panel too, since its script carries that login. Its
	// address stays, so a reload is asked for, which has no effect without a browser.
	EXPECT_EQ(calls, (std::vector<BrowserCall>{{2, "setStartupScript", script_for("new_login")},
						   {2, "reloadPage dropped"}}));
	// Now the address changes, so setURL takes the place of the reload.
	calls = confirm_dialog(vexa, "new_login", "other.channel");
	EXPECT_EQ(calls, (std::vector<BrowserCall>{{2, "setStartupScript", script_for("new_login")},
						   {2, "setURL", vk_url("other.channel")}}));
	EXPECT_FALSE(vexa.browser().states.at(2).has_browser);

	const size_t mark = vexa.browser().calls.size();
	ASSERT_TRUE(vexa.show_dock("vexa-vk"));
	const std::vector<BrowserCall> shown(vexa.browser().calls.begin() + static_cast<std::ptrdiff_t>(mark),
					     vexa.browser().calls.end());
	// One load with the last values of both dialogs, new_login and other.channel; the first
	// address, vexa_vk, is never opened.
	const std::vector<BrowserCall> expected = {
		{2, "browser created", vk_url("other.channel")},
		{2, "startup script ran", script_for("new_login"), vk_url("other.channel")},
	};
	EXPECT_EQ(shown, expected);
	EXPECT_EQ(vexa.browser().states.at(2).loads, 1);

	// Closed and opened again, the dock keeps its browser and page.
	vexa.dock("vexa-vk")->close();
	ASSERT_TRUE(vexa.show_dock("vexa-vk"));
	// The two calls of the first showing are still the last ones: showing the dock again added
	// none.
	EXPECT_EQ(vexa.browser().calls.size(), mark + expected.size());
}

TEST_F(ChatDocks, ClearedChannelRemovesTheDockAndSetAgainAddsANewOne)
{
	start("vexa_streamer", "vexa_vk");
	// A QPointer turns null when its object is deleted, so it can tell a deleted dock from one
	// merely taken out of the window.
	QPointer<QDockWidget> old_dock = vexa.dock("vexa-vk");

	auto calls = confirm_dialog(vexa, "vexa_streamer", "");
	EXPECT_EQ(calls, (std::vector<BrowserCall>{{2, "destroyed", ""}}));
	EXPECT_TRUE(old_dock.isNull());
	EXPECT_EQ(host::window()->dock_ids(), std::vector<std::string>{"vexa-twitch"});
	EXPECT_EQ(dock_menu_titles(), std::vector<std::string>{"Vexa: Twitch"});

	calls = confirm_dialog(vexa, "vexa_streamer", "vexa_vk");
	// The new VK dock is panel 3, as the number of the destroyed one is not used again. Unlike a
	// dock made at startup, one added by the dialog is shown at once, so its browser and script
	// follow within the same calls.
	const std::vector<BrowserCall> expected = {
		{0, "create_widget", vk_url("vexa_vk") + " with store"},
		{3, "allowAllPopups", "true"},
		{3, "setStartupScript", script_for("vexa_streamer")},
		{3, "browser created", vk_url("vexa_vk")},
		{3, "startup script ran", script_for("vexa_streamer"), vk_url("vexa_vk")},
	};
	EXPECT_EQ(calls, expected);
	ASSERT_NE(vexa.dock("vexa-vk"), nullptr);
	EXPECT_EQ(vexa.dock("vexa-vk")->windowTitle(), "Vexa: VK Live");
	EXPECT_EQ(dock_menu_titles(), (std::vector<std::string>{"Vexa: Twitch", "Vexa: VK Live"}));
}

TEST_F(ChatDocks, DockDestroyedBehindTheModulesBackIsRecreated)
{
	start("vexa_streamer", "vexa_vk");
	obs_frontend_remove_dock("vexa-vk");
	// The panel must have gone with its dock, or the test would not reach the case it is for.
	ASSERT_EQ(vexa.browser().panels.at(2).data(), nullptr);

	// The same names as at startup: with both docks alive this dialog would cause no call, so the
	// missing dock alone brings about the new panel 3.
	const auto calls = confirm_dialog(vexa, "vexa_streamer", "vexa_vk");
	const std::vector<BrowserCall> expected = {
		{0, "create_widget", vk_url("vexa_vk") + " with store"},
		{3, "allowAllPopups", "true"},
		{3, "setStartupScript", script_for("vexa_streamer")},
		{3, "browser created", vk_url("vexa_vk")},
		{3, "startup script ran", script_for("vexa_streamer"), vk_url("vexa_vk")},
	};
	EXPECT_EQ(calls, expected);
	EXPECT_EQ(host::window()->dock_ids(), (std::vector<std::string>{"vexa-twitch", "vexa-vk"}));
}

// The browser alone can go (its page crashed it, or it was closed), leaving its container
// docked: the old dock goes before a new one is added under the same id.
TEST_F(ChatDocks, DockWhoseBrowserIsGoneIsReplacedNotDuplicated)
{
	start("vexa_streamer", "vexa_vk");
	QPointer<QDockWidget> old_dock = vexa.dock("vexa-vk");
	ASSERT_NE(old_dock, nullptr);
	// Deletes the browser widget only; the check below makes sure that the dock outlived it.
	delete vexa.browser().panels.at(2).data();
	ASSERT_NE(old_dock, nullptr);

	const auto calls = confirm_dialog(vexa, "vexa_streamer", "vexa_vk");
	// Only the first call is compared: it shows that a new widget was made for the unchanged
	// channel.
	EXPECT_EQ(calls.at(0), (BrowserCall{0, "create_widget", vk_url("vexa_vk") + " with store"}));
	EXPECT_EQ(old_dock, nullptr);
	EXPECT_EQ(host::window()->dock_ids(), (std::vector<std::string>{"vexa-twitch", "vexa-vk"}));
	QDockWidget *dock = vexa.dock("vexa-vk");
	ASSERT_NE(dock, nullptr);
	EXPECT_TRUE(dock->isAncestorOf(vexa.browser().panels.at(3)));
	EXPECT_TRUE(host::log_lines_with("A dock with the id").empty());
}

// The empty VK name leaves a single dock to look at. Tests that need a browser for a dock made at
// startup have to show that dock first.
TEST_F(ChatDocks, DocksStartHiddenAndFloatingWithoutASavedLayout)
{
	start("vexa_streamer", "");
	QDockWidget *dock = vexa.dock("vexa-twitch");
	ASSERT_NE(dock, nullptr);
	EXPECT_TRUE(dock->isFloating());
	EXPECT_FALSE(dock->isVisible());
}

} // namespace
