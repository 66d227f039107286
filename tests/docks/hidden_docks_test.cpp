// Docks whose browser does not exist yet: OBS makes a panel's browser only when its dock
// is first shown, so a dock closed at startup gets the module's updates while it has no
// page, and must show the newest data when the user opens it.

#include "git_server.hpp"
#include "served_vexa_test.hpp"
#include "host_window.hpp"
#include "settings_dialog_driver.hpp"
#include "vexa_run.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDockWidget>

#include <algorithm>

namespace {

const std::string page = "/* page */";

std::string data_call(const std::string &archive)
{
	const QByteArray bytes = QByteArray::fromRawData(archive.data(), static_cast<qsizetype>(archive.size()));
	return "window.__vexaSetData&&window.__vexaSetData('" + bytes.toBase64().toStdString() + "');";
}

std::string startup_script(const std::string &twitch, const std::string &archive)
{
	return "window.__vexaConfig={twitchChannel:\"" + twitch + "\"};\n" + page + "\n;" + data_call(archive);
}

size_t updates()
{
	return host::log_lines_with("[vexa] база обновлена").size();
}

// What reached a page of the panel: the scripts that ran, with the page they ran in.
std::vector<BrowserCall> scripts_run(const RecordingBrowserControl &browser, int panel)
{
	std::vector<BrowserCall> run;
	for (const BrowserCall &call : browser.calls_of(panel))
		if (call.name == "startup script ran" || call.name == "executeJavaScript")
			run.push_back(call);
	return run;
}

class HiddenDocks : public ServedVexaTest {
protected:
	HiddenDocks() : ServedVexaTest(page) {}

	// A new commit, checked for with the dialog's update button; returns its archive.
	std::string update_to(const std::string &emotes)
	{
		server.commit({{"emotes.json", emotes}});
		const size_t before = updates();
		EXPECT_TRUE(with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
			view.click_update();
			EXPECT_TRUE(wait_until([&] { return updates() > before; }));
		}));
		return server.archive();
	}
};

TEST_F(HiddenDocks, DockShownAfterTwoUpdatesRunsTheNewestScriptOnce)
{
	server.commit({{"emotes.json", "{}"}});
	server.start();
	vexa.write_settings("vexa_streamer", "vexa_vk");
	vexa.start();
	// The Twitch dock is open; the VK Live one stays closed.
	ASSERT_TRUE(vexa.show_dock("vexa-twitch"));
	ASSERT_TRUE(wait_until([] { return updates() == 1; }));
	const std::string second = update_to("{\"Kappa\": 1}");
	ASSERT_EQ(updates(), 2u);
	const int twitch = vexa.panel_in("vexa-twitch");
	const int vk = vexa.panel_in("vexa-vk");
	ASSERT_TRUE(twitch && vk);

	// Nothing ran in the closed dock: both data calls went nowhere.
	EXPECT_TRUE(scripts_run(vexa.browser(), vk).empty());
	const std::vector<BrowserCall> vk_calls = vexa.browser().calls_of(vk);
	EXPECT_EQ(std::count_if(vk_calls.begin(), vk_calls.end(),
				[](const BrowserCall &call) { return call.name == "executeJavaScript dropped"; }),
		  2);
	EXPECT_EQ(scripts_run(vexa.browser(), twitch).back(),
		  (BrowserCall{twitch, "executeJavaScript", data_call(second), twitch_url("vexa_streamer")}));

	ASSERT_TRUE(vexa.show_dock("vexa-vk"));
	EXPECT_EQ(scripts_run(vexa.browser(), vk),
		  (std::vector<BrowserCall>{
			  {vk, "startup script ran", startup_script("vexa_streamer", second), vk_url("vexa_vk")}}));

	// Once open, the dock takes the next database into the page it shows.
	const std::string third = update_to("{\"Kappa\": 2}");
	EXPECT_EQ(scripts_run(vexa.browser(), vk).back(),
		  (BrowserCall{vk, "executeJavaScript", data_call(third), vk_url("vexa_vk")}));
	EXPECT_EQ(vexa.browser().states.at(static_cast<size_t>(vk)).loads, 1);
}

} // namespace
