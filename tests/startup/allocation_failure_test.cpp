// A failed allocation on each of the module's threads, made to fail at the thread's
// riskiest point: the check, the dialog and the start go on, and OBS stays up.

#include "host_window.hpp"
#include "served_vexa_test.hpp"
#include "settings_dialog_driver.hpp"
#include "zip_bytes.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Target = GitServer::Target;

const std::string page_text = "/* page */";

std::string script_for(const std::string &twitch, const std::string &data_call = {})
{
	return "window.__vexaConfig={twitchChannel:\"" + twitch + "\"};\n" + page_text + "\n;" + data_call;
}

class AllocationFailure : public ServedVexaTest {
protected:
	AllocationFailure() : ServedVexaTest(page_text) {}
	~AllocationFailure() override { unsetenv("VEXA_FAIL_ALLOCATION"); }

	static void fail_allocations_in(const char *thread) { setenv("VEXA_FAIL_ALLOCATION", thread, 1); }

	// Starts with both docks open and the database of the server's first commit loaded.
	void start_with_database()
	{
		server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
		server.start();
		vexa.write_settings("vexa_streamer", "vexa_vk");
		vexa.start();
		ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база обновлена").empty(); }));
		ASSERT_TRUE(vexa.show_dock("vexa-twitch") && vexa.show_dock("vexa-vk"));
	}

	// Confirms the dialog with a new Twitch login; returns the browser calls that followed.
	std::vector<BrowserCall> confirm_twitch(const QString &login)
	{
		const size_t before = vexa.browser().calls.size();
		EXPECT_TRUE(with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
			view.type(view.twitch_field, login);
			view.click_ok();
		}));
		EXPECT_TRUE(vexa.wait_for_loads());
		return {vexa.browser().calls.begin() + static_cast<std::ptrdiff_t>(before), vexa.browser().calls.end()};
	}
};

// The download's reservation fails inside libcurl's callback: the check fails with a reason
// of its own, and the next one runs.
TEST_F(AllocationFailure, InTheDownloadFailsTheCheckAndTheNextOneRuns)
{
	server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	server.start();
	fail_allocations_in("download");
	vexa.start();
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база").empty(); }));
	EXPECT_EQ(host::log_lines_with("[vexa] база"),
		  std::vector<std::string>{"[vexa] база не скачалась: не хватило памяти"});

	unsetenv("VEXA_FAIL_ALLOCATION");
	std::string status;
	EXPECT_TRUE(with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		status = view.status_label->text().toStdString();
		// A failed download to the waits: the timer's next check asks for no archive.
		// Every applied result sets the label, so an empty one has not had its result yet.
		view.status_label->clear();
		for (QTimer *timer : host::window()->findChildren<QTimer *>())
			if (timer->interval() == 900000 && timer->isActive())
				ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
		ASSERT_TRUE(wait_until([&] {
			const QString text = view.status_label->text();
			return !text.isEmpty() && !text.contains(QStringLiteral("обновляю"));
		}));
		EXPECT_TRUE(host::log_lines_with("[vexa] база обновлена").empty()) << "the timer's check downloaded";
		view.click_update();
		wait_until([] { return !host::log_lines_with("[vexa] база обновлена").empty(); });
		view.click_cancel();
	}));
	// An automatic download that failed: the next automatic one waits, a press does not.
	EXPECT_EQ(status.rfind("База смайлов ещё не скачана\nПоследняя попытка не удалась: не хватило памяти · "
			       "следующая попытка ",
			       0),
		  0u)
		<< status;
	EXPECT_EQ(host::log_lines_with("[vexa] база обновлена").size(), 1u);
	const std::vector<std::string> requests = server.requests();
	EXPECT_EQ(std::count(requests.begin(), requests.end(), GitServer::target_of(Target::archive)), 1)
		<< "the failed check's reservation was the advertisement's";
}

// The dialog's composition fails: the names are saved, the docks stay as they were until
// the next start, and the log says so.
TEST_F(AllocationFailure, InTheDialogsCompositionLeavesTheDocks)
{
	start_with_database();
	fail_allocations_in("compose");
	EXPECT_EQ(confirm_twitch("new_login"), std::vector<BrowserCall>{});
	EXPECT_EQ(host::log_lines_with("[vexa] доки"),
		  std::vector<std::string>{"[vexa] доки не обновились: не хватило памяти"});
	EXPECT_NE(vexa.read_config_file("settings.json").value_or("").find("new_login"), std::string::npos);
}

// The release of the dialog's script fails on its thread: nothing but the release is lost.
TEST_F(AllocationFailure, InTheReleaseChangesNothingElse)
{
	start_with_database();
	fail_allocations_in("release");
	const std::vector<BrowserCall> calls = confirm_twitch("new_login");
	ASSERT_EQ(calls.size(), 6u);
	EXPECT_EQ(calls[1], (BrowserCall{1, "setURL", twitch_url("new_login")}));
	EXPECT_EQ(calls[3], (BrowserCall{2, "reloadPage", ""}));
	EXPECT_EQ(calls[0].argument.rfind(script_for("new_login"), 0), 0u);
	EXPECT_TRUE(host::log_lines_with("[vexa] доки").empty());
}

// The start's preparation fails on its thread: the start does it itself, and the docks get
// what they always get.
TEST_F(AllocationFailure, InTheStartsPreparationStartsAsUsual)
{
	vexa.write_config_file("data.zip", stored_zip("{\"Kappa\": 1}"));
	vexa.write_settings("vexa_streamer", "");
	fail_allocations_in("start");
	vexa.start();
	const std::vector<BrowserCall> calls = vexa.browser().calls_of(1);
	const auto script = std::find_if(calls.begin(), calls.end(),
					 [](const BrowserCall &call) { return call.name == "setStartupScript"; });
	ASSERT_NE(script, calls.end());
	EXPECT_EQ(script->argument.rfind(script_for("vexa_streamer", "window.__vexaSetData"), 0), 0u) << *script;
	EXPECT_EQ(host::log_lines_with("[vexa] запущен").size(), 1u);
}

} // namespace
