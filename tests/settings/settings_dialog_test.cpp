// The settings dialog, operated as a user does: typing, OK, Cancel, the update button.

#include "git_server.hpp"
#include "host_window.hpp"
#include "served_vexa_test.hpp"
#include "temp_folder.hpp"
#include "settings_dialog_driver.hpp"
#include "vexa_run.hpp"
#include "zip_bytes.hpp"

#include <gtest/gtest.h>

#include <obs.hpp>

#include <QFontMetricsF>
#include <QApplication>
#include <QDialog>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace {

// start() writes this text as the page script and script_for() expects it back unchanged, so both
// have to use the same constant.
const std::string page_script = "/* page */";
// Both error texts serve twice: where a refused OK is checked step by step, and as the last two
// members of `russian` below.
const char twitch_error[] = "Twitch: нужен логин канала — латиница, цифры и _";
const char vk_error[] = "VK Live: нужен адрес канала, например live.vkvideo.ru/vexa_streamer";

// The status with the time of the next automatic try, which a failed first check puts at
// the update timer's tick 15 minutes on, shown as "<15 min on>" when it is that.
std::string with_next_tick_marked(const std::string &status, const std::string &locale)
{
	// The locale only picks the time format: Russian uses a fixed pattern, other languages their
	// own short format. The separator words are tried in both languages whatever the locale is.
	const QLocale language(QString::fromStdString(locale));
	for (const std::string words : {" · следующая попытка ", " · next try "}) {
		const size_t at = status.find(words);
		// Offsets here are byte positions in UTF-8, and `words.size()` is in bytes too, so the cut
		// after the Cyrillic words lands on the first character of the time.
		if (at == std::string::npos)
			continue;
		const std::string shown = status.substr(at + words.size());
		const QDateTime now = QDateTime::currentDateTime();
		// The moment the failed check set its timer is not known here, so five offsets from 14 to
		// 16 minutes are tried. Steps of 30 s cannot jump over a shown minute: at 12:00:40 they
		// give 12:14:40, 12:15:10, 12:15:40, 12:16:10 and 12:16:40, which covers 12:14, 12:15 and
		// 12:16.
		for (int seconds = 14 * 60; seconds <= 16 * 60; seconds += 30) {
			const QDateTime tick = now.addSecs(seconds);
			const QString expected = language.language() == QLocale::Russian
							 ? tick.toString(QStringLiteral("dd.MM HH:mm"))
							 : language.toString(tick, QLocale::ShortFormat);
			if (expected.toStdString() == shown)
				return status.substr(0, at + words.size()) + "<15 min on>";
		}
	}
	// A status without a next try, or with a time outside the window, comes back untouched, so a
	// wrong time shows up in the caller's comparison instead of being masked.
	return status;
}

std::string script_for(const std::string &twitch)
{
	// The configuration stands before the page script so that it is already set when the script
	// runs. Tests compare this text exactly, so the line breaks and the closing semicolon count.
	return "window.__vexaConfig={twitchChannel:\"" + twitch + "\"};\n" + page_script + "\n;";
}

// Fixture for a module whose update check has no server to reach. A test calls start() first,
// because the helpers open the dialog through the Tools entry of the running module. A test that
// needs another language sets `vexa.locale` before start().
class SettingsDialog : public testing::Test {
protected:
	void start(const std::string &twitch, const std::string &vk)
	{
		// Settings and page script are put in place before the module starts, so the docks of the
		// first run are already made from them.
		vexa.write_settings(twitch, vk);
		vexa.write_page_script(page_script);
		vexa.start();
		// Waits until the first database check has logged its outcome. Tests rely on this: they
		// read the first failure line with `.at(0)` and count a later failure as the second one. A
		// failed ASSERT here leaves only start(), not the test that called it.
		ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база").empty(); }));
	}

	// Types both fields, presses OK and returns the browser calls that followed.
	std::vector<BrowserCall> confirm(const QString &twitch, const QString &vk, std::string *error = nullptr,
					 bool *closed = nullptr)
	{
		// Calls made so far, from the start or an earlier confirm(), are counted here and cut off
		// below, so the result holds just what this OK caused.
		const size_t before = vexa.browser().calls.size();
		EXPECT_TRUE(with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
			view.type(view.twitch_field, twitch);
			view.type(view.vk_field, vk);
			view.click_ok();
			// `view` is handed to the callback alone, so the label's text and the dialog's
			// visibility are copied out here. A dialog that is no longer visible after OK has
			// accepted the fields; a refused one stays open.
			if (error)
				*error = view.error_label->text().toStdString();
			if (closed)
				*closed = !view.dialog->isVisible();
		}));
		// Page loads finish after the dialog has closed. Waiting for them brings their "startup
		// script ran" entries into the returned range; without it the comparison would depend on
		// timing.
		EXPECT_TRUE(vexa.wait_for_loads());
		return {vexa.browser().calls.begin() + static_cast<std::ptrdiff_t>(before), vexa.browser().calls.end()};
	}

	// The marker for an absent file is deliberately not JSON: saved_names() then yields
	// "<invalid>" twice, which cannot be mistaken for two names saved empty.
	std::string saved_settings() const { return vexa.read_config_file("settings.json").value_or("<missing>"); }

	// The two members as libobs reads them back.
	std::pair<std::string, std::string> saved_names() const
	{
		OBSDataAutoRelease data = obs_data_create_from_json(saved_settings().c_str());
		if (!data)
			return {"<invalid>", "<invalid>"};
		// libobs gives "" for a member that is absent as well as for one that is empty. A test
		// that cares about the difference has to search the raw text of saved_settings(). The
		// strings are copied into the pair before `data` is released.
		return {obs_data_get_string(data, "twitch"), obs_data_get_string(data, "vk")};
	}

	// Opens the dialog and presses neither button, so the result is what the dialog itself puts in
	// the fields, such as the normalized name after a link was pasted.
	std::pair<std::string, std::string> fields_when_opened()
	{
		std::pair<std::string, std::string> fields;
		with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
			fields = {view.twitch_field->text().toStdString(), view.vk_field->text().toStdString()};
		});
		return fields;
	}

	// GoogleTest builds a new fixture for each test, so settings, docks, recorded browser calls
	// and the locale start afresh every time.
	VexaRun vexa;
};

TEST_F(SettingsDialog, ShowsItsWidgetsInOrder)
{
	start("vexa_streamer", "Vexa.Live");
	with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		QDialog *dialog = view.dialog;
		EXPECT_EQ(dialog->windowTitle(), "Vexa");
		EXPECT_EQ(dialog->parentWidget(), host::window());

		auto *box = dialog->layout();
		// The positions checked below are also used by shown_texts() and the font test, which
		// fetch the intro, form and hint by index. Moving a row in the dialog means changing those
		// places too.
		ASSERT_EQ(box->count(), 7);
		auto *intro = qobject_cast<QLabel *>(box->itemAt(0)->widget());
		ASSERT_NE(intro, nullptr);
		EXPECT_EQ(intro->text(),
			  "Доки с чатами Twitch и VK Live со смайлами, иконками и эффектами ников Vexa.\n"
			  "Войдите в аккаунт прямо в доке — один раз, вход сохранится.");
		EXPECT_TRUE(intro->wordWrap());

		auto *form = qobject_cast<QFormLayout *>(box->itemAt(1)->layout());
		ASSERT_NE(form, nullptr);
		ASSERT_EQ(form->rowCount(), 2);
		auto label_of = [&](int row) {
			return qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
		};
		EXPECT_EQ(label_of(0), "Twitch");
		EXPECT_EQ(label_of(1), "VK Live");
		EXPECT_EQ(form->itemAt(0, QFormLayout::FieldRole)->widget(), view.twitch_field);
		EXPECT_EQ(form->itemAt(1, QFormLayout::FieldRole)->widget(), view.vk_field);
		EXPECT_EQ(view.twitch_field->text(), "vexa_streamer");
		EXPECT_EQ(view.vk_field->text(), "Vexa.Live");
		EXPECT_EQ(view.twitch_field->placeholderText(), "логин канала, например vexa_streamer");
		EXPECT_EQ(view.vk_field->placeholderText(), "адрес канала: live.vkvideo.ru/…");

		auto *hint = qobject_cast<QLabel *>(box->itemAt(2)->widget());
		ASSERT_NE(hint, nullptr);
		EXPECT_EQ(hint->text(), "Пустое поле — док не нужен. Док открывается в меню «Док-панели».");
		EXPECT_EQ(hint->styleSheet(), "color: gray");
		EXPECT_TRUE(hint->wordWrap());

		EXPECT_EQ(box->itemAt(3)->widget(), view.status_label);
		EXPECT_TRUE(view.status_label->wordWrap());
		EXPECT_TRUE(view.status_label->styleSheet().isEmpty());
		// The status carries the reason alone; the log line adds the library's explanation.
		const std::string logged = host::log_lines_with("база не скачалась").at(0);
		// Cuts the reason out of the log line: it begins after this prefix and ends before " — ".
		// A line "[vexa] база не скачалась: R — D" gives "R", the part the status label should
		// repeat.
		const size_t reason = std::string("[vexa] база не скачалась: ").size();
		EXPECT_EQ(with_next_tick_marked(view.status_label->text().toStdString(), "ru-RU"),
			  "База смайлов ещё не скачана\nПоследняя попытка не удалась: " +
				  logged.substr(reason, logged.find(" — ") - reason) +
				  " · следующая попытка <15 min on>");

		EXPECT_EQ(box->itemAt(4)->widget(), view.update_button);
		EXPECT_EQ(view.update_button->text(), "Обновить смайлы");

		EXPECT_EQ(box->itemAt(5)->widget(), view.error_label);
		EXPECT_TRUE(view.error_label->text().isEmpty());
		EXPECT_EQ(view.error_label->styleSheet(), "color: #e5534b");
		EXPECT_TRUE(view.error_label->wordWrap());

		EXPECT_EQ(box->itemAt(6)->widget(), view.buttons);
		// Comparing the whole set of flags fails on an extra button as well as on a missing one.
		EXPECT_EQ(int(view.buttons->standardButtons()), 0x400400);

		// QPixmap::save() does not create folders, so the folder is made first. The picture is
		// there to be looked at; the result of saving it is not checked.
		fs::create_directories(VEXA_TEST_ARTIFACTS);
		dialog->grab().save(QString::fromUtf8(VEXA_TEST_ARTIFACTS "/settings-dialog.png"));
	});
}

TEST_F(SettingsDialog, BothFieldsEmptiedRemovesBothDocks)
{
	start("vexa_streamer", "vexa_vk");
	// Preset to a text the label is not expected to show, so the comparison with "" proves that
	// the label was read and found empty.
	std::string error = "unset";
	confirm("", "   ", &error);
	EXPECT_EQ(error, "");
	EXPECT_TRUE(host::window()->dock_ids().empty());
	EXPECT_EQ(saved_names(), (std::pair<std::string, std::string>{"", ""}));
	// saved_names() above would give "" for a member that was never written, so the key itself is
	// looked for in the file.
	EXPECT_NE(saved_settings().find("\"vk\""), std::string::npos) << "both members are written, empty or not";
	EXPECT_EQ(fields_when_opened(), (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(SettingsDialog, UnacceptableFieldsAreReportedTwitchFirst)
{
	start("vexa_streamer", "vexa_vk");
	const std::string saved = saved_settings();
	// Starts as true so that EXPECT_FALSE below passes only if the callback got as far as
	// recording the open dialog.
	bool closed = true;
	std::string shown;

	EXPECT_TRUE(with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		// Both fields are unacceptable at the first OK: a Twitch login takes no hyphen and a VK
		// Live name no Cyrillic. Only the Twitch error appears; the VK Live one has to wait until
		// the Twitch field is corrected.
		view.type(view.twitch_field, "vexa-streamer");
		view.type(view.vk_field, "https://live.vkvideo.ru/Канал");
		view.click_ok();
		EXPECT_TRUE(view.dialog->isVisible());
		EXPECT_EQ(view.error_label->text().toStdString(), twitch_error);

		view.type(view.twitch_field, "vexa_streamer");
		view.click_ok();
		EXPECT_TRUE(view.dialog->isVisible());
		EXPECT_EQ(view.error_label->text().toStdString(), vk_error);
		EXPECT_EQ(view.vk_field->text(), "https://live.vkvideo.ru/Канал") << "the user's text stays";
		// Recorded before Cancel is pressed, since Cancel closes the dialog and would hide whether
		// the refused OK had done so.
		closed = !view.dialog->isVisible();
		view.click_cancel();
	}));
	EXPECT_FALSE(closed);
	// Neither the two refused OKs nor the Cancel may write the file or remove a dock, even though
	// the Twitch field was acceptable at the second OK.
	EXPECT_EQ(saved_settings(), saved);
	EXPECT_EQ(host::window()->dock_ids().size(), 2u);
}

TEST_F(SettingsDialog, SpacesOnlyMeansNoDock)
{
	start("vexa_streamer", "vexa_vk");
	std::string error;
	bool closed = false;
	// White space is trimmed before the field is judged, so three spaces count as an empty field
	// and not as a bad name: no error, and the Twitch dock goes while the VK Live one stays.
	confirm("   ", "vexa_vk", &error, &closed);
	EXPECT_TRUE(closed);
	EXPECT_EQ(error, "");
	EXPECT_EQ(host::window()->dock_ids(), std::vector<std::string>{"vexa-vk"});
}

TEST_F(SettingsDialog, PastedLinksAreStoredAsNames)
{
	start("", "");
	// The two names are treated differently: the Twitch login is lower-cased, while the VK Live
	// name keeps its capitals and its dot. Starting without docks shows that both are created from
	// the pasted links.
	confirm(" https://www.twitch.tv/popout/Vexa_Streamer/chat ", "https://live.vkvideo.ru/Vexa.Live/only-chat");
	EXPECT_EQ(fields_when_opened(), (std::pair<std::string, std::string>{"vexa_streamer", "Vexa.Live"}));
	EXPECT_EQ(saved_names(), (std::pair<std::string, std::string>{"vexa_streamer", "Vexa.Live"}));
	EXPECT_NE(vexa.dock("vexa-twitch"), nullptr);
	EXPECT_NE(vexa.dock("vexa-vk"), nullptr);
}

TEST_F(SettingsDialog, OkWithoutChangeSavesAgainAndTouchesNoPage)
{
	start("vexa_streamer", "vexa_vk");
	// With the file gone, reading the names back after OK proves that OK wrote it anew, although
	// neither name had changed.
	fs::remove(vexa.config_file("settings.json"));
	EXPECT_TRUE(confirm("vexa_streamer", "vexa_vk").empty());
	EXPECT_EQ(saved_names(), (std::pair<std::string, std::string>{"vexa_streamer", "vexa_vk"}));
	// Typed differently, normalized the same: still no change.
	EXPECT_TRUE(confirm("Vexa_Streamer", " vexa_vk ").empty());
}

TEST_F(SettingsDialog, OnlyVkChangedRetargetsVkAlone)
{
	start("vexa_streamer", "vexa_vk");
	// The number is the browser panel: 1 for Twitch and 2 for VK Live when both docks exist. The
	// docks stay hidden in this test, so no script run follows the calls. The startup script is
	// given along with the new address even though its text is the same as before.
	const std::vector<BrowserCall> expected = {{2, "setStartupScript", script_for("vexa_streamer")},
						   {2, "setURL", vk_url("other")}};
	EXPECT_EQ(confirm("vexa_streamer", "other"), expected);
}

// The Twitch login is in every page's configuration: with both docks open, the Twitch
// page loads its new address and the VK Live page, whose address stays, is reloaded; each
// with the new script, given once.
TEST_F(SettingsDialog, OnlyTwitchChangedGivesBothNewScriptsAndReloadsVk)
{
	start("vexa_streamer", "vexa_vk");
	// The docks are opened first because an open page loads and runs its script; that adds the
	// "startup script ran" entries which the test with hidden docks does not have.
	ASSERT_TRUE(vexa.show_dock("vexa-twitch") && vexa.show_dock("vexa-vk"));
	// In each panel the script comes before the address or the reload, because the load that
	// follows has to run the new one. The comparison covers order and number of calls, so a second
	// reload would fail it.
	const std::vector<BrowserCall> expected = {
		{1, "setStartupScript", script_for("new_login")},
		{1, "setURL", twitch_url("new_login")},
		{2, "setStartupScript", script_for("new_login")},
		{2, "reloadPage", ""},
		{1, "startup script ran", script_for("new_login"), twitch_url("new_login")},
		{2, "startup script ran", script_for("new_login"), vk_url("vexa_vk")},
	};
	EXPECT_EQ(confirm("new_login", "vexa_vk"), expected);
}

TEST_F(SettingsDialog, TwitchRemovedReloadsVkWithAnEmptyChannel)
{
	start("vexa_streamer", "vexa_vk");
	ASSERT_TRUE(vexa.show_dock("vexa-twitch") && vexa.show_dock("vexa-vk"));
	// The Twitch panel is destroyed before the VK Live page gets its new script. That page keeps
	// its address, so only a reload makes it pick up the empty channel.
	const std::vector<BrowserCall> expected = {
		{1, "destroyed", ""},
		{2, "setStartupScript", script_for("")},
		{2, "reloadPage", ""},
		{2, "startup script ran", script_for(""), vk_url("vexa_vk")},
	};
	EXPECT_EQ(confirm("", "vexa_vk"), expected);
	EXPECT_EQ(host::window()->dock_ids(), std::vector<std::string>{"vexa-vk"});
}

// A reload issued while the new address still loads would reload the page shown, the old
// channel's: a panel with a new address gets no reload.
TEST_F(SettingsDialog, BothChangedLoadsTheNewVkAddressWithoutAReload)
{
	start("vexa_streamer", "vexa_vk");
	ASSERT_TRUE(vexa.show_dock("vexa-twitch") && vexa.show_dock("vexa-vk"));
	const std::vector<BrowserCall> expected = {
		{1, "setStartupScript", script_for("new_login")},
		{1, "setURL", twitch_url("new_login")},
		{2, "setStartupScript", script_for("new_login")},
		{2, "setURL", vk_url("new.vk")},
		{1, "startup script ran", script_for("new_login"), twitch_url("new_login")},
		{2, "startup script ran", script_for("new_login"), vk_url("new.vk")},
	};
	EXPECT_EQ(confirm("new_login", "new.vk"), expected);
	// The calls alone do not prove where the page ended up: the state has to show the new address,
	// reached in a second load and not a third.
	EXPECT_EQ(vexa.browser().states.at(2).page, vk_url("new.vk"));
	EXPECT_EQ(vexa.browser().states.at(2).loads, 2) << "the first page and the new address, once each";
}

TEST_F(SettingsDialog, CancelChangesNothing)
{
	start("vexa_streamer", "vexa_vk");
	const std::string saved = saved_settings();
	// Besides the file, the browser calls are counted before and after, so a page touched while
	// typing or by Cancel would be noticed. Reopening then shows that the dropped texts were not
	// kept either.
	const size_t calls = vexa.browser().calls.size();
	with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		view.type(view.twitch_field, "someone_else");
		view.type(view.vk_field, "");
		view.click_cancel();
	});
	EXPECT_EQ(saved_settings(), saved);
	EXPECT_EQ(vexa.browser().calls.size(), calls);
	EXPECT_EQ(fields_when_opened(), (std::pair<std::string, std::string>{"vexa_streamer", "vexa_vk"}));
}

TEST_F(SettingsDialog, UpdateButtonShowsTheRunningCheckAndItsResultArrivesInTheLabel)
{
	start("", "");
	std::string right_after_click, after_second_click, after_result;
	with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		view.click_update();
		right_after_click = view.status_label->text().toStdString();
		// Pressed again while the first check is running. The label must stay as it was, and the
		// count at the end shows that no second check was started or queued.
		view.click_update();
		after_second_click = view.status_label->text().toStdString();
		// start() has already waited for one failure line, so the second one belongs to the click.
		// Events are processed once more afterwards, since the label may be refreshed a little
		// later than the log.
		wait_until([&] { return host::log_lines_with("база не скачалась").size() >= 2; });
		process_events();
		after_result = view.status_label->text().toStdString();
		view.click_cancel();
	});
	// `rfind(text, 0)` looks at position 0 only, so 0 means "begins with". The rest of the label,
	// the reason and the next try, is left out of the comparison. The previous failure stays in
	// view while the new check runs.
	EXPECT_EQ(right_after_click.rfind("База смайлов ещё не скачана · обновляю…\nПоследняя попытка не удалась: ", 0),
		  0u)
		<< right_after_click;
	EXPECT_EQ(after_second_click, right_after_click);
	EXPECT_EQ(after_result.find("обновляю"), std::string::npos) << after_result;
	EXPECT_EQ(after_result.rfind("База смайлов ещё не скачана\nПоследняя попытка не удалась: ", 0), 0u);
	// Only one check ran for the two clicks.
	process_events(std::chrono::milliseconds(200));
	// Two lines in total: one from the check at the start, one from the two clicks together. The
	// 200 ms before this give a wrongly started extra check time to report.
	EXPECT_EQ(host::log_lines_with("база не скачалась").size(), 2u);
}

TEST_F(SettingsDialog, UpdatePressedThenCancelledStillAppliesTheResult)
{
	start("", "");
	with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		view.click_update();
		view.click_cancel();
	});
	// The dialog is closed while the check runs, so a second failure line shows that the check
	// belongs to the module and not to the dialog.
	EXPECT_TRUE(wait_until([] { return host::log_lines_with("база не скачалась").size() == 2; }));
}

// A slow download, followed in the open dialog: how much of how much has come, a few
// times a second at most, then the database it brought.
class SettingsDialogDownload : public ServedVexaTest {
protected:
	// This fixture builds on ServedVexaTest and not on SettingsDialog, so there is no start()
	// helper: each test prepares and starts the server and the module itself, in the order it
	// needs.
	SettingsDialogDownload() : ServedVexaTest("/* page */") {}
};

TEST_F(SettingsDialogDownload, ShowsHowMuchOfASlowArchiveHasCome)
{
	// A 600 KiB body sent in 4 KiB pieces every 20 ms takes 150 pieces, about 3 s, which leaves
	// time for several figures to appear.
	server.commit({{"emotes.bin", noise(600 * 1024)}});
	const std::string archive = server.archive();
	// The slow mode is set and the server started before the module, because it is the module's
	// first check that has to find the archive. No earlier attempt has failed then, which is why
	// the pattern below allows nothing after the figures.
	server.set_mode(GitServer::Target::archive, GitServer::Mode::slow);
	server.start();
	vexa.start();

	std::vector<std::string> shown; // every text the status label had, in order
	std::string after_result;
	QElapsedTimer download;
	// -1 stands for "no figures seen yet": the first time is stored once, the last one at each new
	// text with figures.
	qint64 first_progress_ms = -1, last_progress_ms = -1;
	const QRegularExpression progress(
		QStringLiteral("^База смайлов ещё не скачана · обновляю… (\\d+) из (\\d+) КБ$"));
	ASSERT_TRUE(with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		download.start();
		EXPECT_TRUE(wait_until(
			[&] {
				// The wait's condition doubles as the sampler: each time it is asked it reads the
				// label and keeps the text if it differs from the previous one. The wait ends at
				// the log line for the updated database, or after 60 s.
				const std::string text = view.status_label->text().toStdString();
				if (shown.empty() || shown.back() != text) {
					shown.push_back(text);
					if (progress.match(QString::fromStdString(text)).hasMatch()) {
						last_progress_ms = download.elapsed();
						if (first_progress_ms < 0)
							first_progress_ms = last_progress_ms;
					}
				}
				return !host::log_lines_with("[vexa] база обновлена").empty();
			},
			std::chrono::seconds(60)));
		process_events();
		after_result = view.status_label->text().toStdString();
	}));

	std::vector<uint64_t> received;
	for (const std::string &text : shown) {
		const QRegularExpressionMatch match = progress.match(QString::fromStdString(text));
		if (!match.hasMatch())
			continue;
		// Sizes are shown in whole KiB, rounded down by the shift: 615000 bytes give 600. The
		// total has to be the same in each text, while the received part may only grow.
		EXPECT_EQ(match.captured(2).toULongLong(), archive.size() >> 10) << text;
		received.push_back(match.captured(1).toULongLong());
	}
	ASSERT_GE(received.size(), 3u) << "the label did not follow the download";
	EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
	EXPECT_LE(received.back(), archive.size() >> 10);
	// The body comes in 4 KiB pieces every 20 ms: refreshed at each, the label would change
	// some 50 times a second.
	const double seconds = double(last_progress_ms - first_progress_ms) / 1000;
	// Allows four texts a second and two more for the ends of the interval: 3 s allow 14 texts,
	// while a refresh at each piece would give about 150.
	EXPECT_LE(double(received.size()), 4 * seconds + 2) << received.size() << " texts in " << seconds << " s";
	EXPECT_EQ(after_result.rfind("База смайлов: " + std::to_string(archive.size() >> 10) + " КБ, проверена ", 0),
		  0u)
		<< after_result;
}

// The texts a user reads, in the order of the dialog, with the Tools entry and the docks'
// titles around it.
struct ShownTexts {
	// `russian` and the English texts fill these members by position. All are strings, so a member
	// added in the middle would shift the later ones without a compile error; both lists have to
	// change with it.
	std::string tools_entry, twitch_dock, vk_dock;
	std::string title, intro, twitch_label, vk_label, twitch_placeholder, vk_placeholder, hint, status, button;
	std::string twitch_error, vk_error;
};

std::string title_of(QDockWidget *dock)
{
	// A missing dock becomes a visible text, so it fails the comparison of titles instead of
	// crashing the test.
	return dock ? dock->windowTitle().toStdString() : "<no dock>";
}

// Opens the dialog from `tools_entry` and makes both fields report their error.
ShownTexts shown_texts(VexaRun &vexa, QAction *tools_entry)
{
	ShownTexts shown;
	// Without an entry there is no dialog to open. The empty texts returned here then fail in
	// expect_texts().
	if (!tools_entry)
		return shown;
	shown.tools_entry = tools_entry->text().toStdString();
	shown.twitch_dock = title_of(vexa.dock("vexa-twitch"));
	shown.vk_dock = title_of(vexa.dock("vexa-vk"));
	EXPECT_TRUE(with_settings_dialog(tools_entry, [&](SettingsDialogView &view) {
		auto *box = view.dialog->layout();
		auto *form = qobject_cast<QFormLayout *>(box->itemAt(1)->layout());
		auto label_of = [&](int row) {
			return qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget())
				->text()
				.toStdString();
		};
		shown.title = view.dialog->windowTitle().toStdString();
		shown.intro = qobject_cast<QLabel *>(box->itemAt(0)->widget())->text().toStdString();
		shown.twitch_label = label_of(0);
		shown.vk_label = label_of(1);
		shown.twitch_placeholder = view.twitch_field->placeholderText().toStdString();
		shown.vk_placeholder = view.vk_field->placeholderText().toStdString();
		shown.hint = qobject_cast<QLabel *>(box->itemAt(2)->widget())->text().toStdString();
		// The time of the next try changes with each run and is written in the language's format,
		// so it is replaced by the fixed mark before anything is compared.
		shown.status = with_next_tick_marked(view.status_label->text().toStdString(), vexa.locale);
		shown.button = view.update_button->text().toStdString();
		view.type(view.twitch_field, "vexa-streamer");
		view.click_ok();
		shown.twitch_error = view.error_label->text().toStdString();
		// The Twitch field has to be made acceptable before the VK Live error can appear, because
		// the Twitch one is reported first. Both OKs are refused, so the dialog is still open for
		// the second and nothing is saved.
		view.type(view.twitch_field, "vexa_streamer");
		view.type(view.vk_field, "https://live.vkvideo.ru/Канал");
		view.click_ok();
		shown.vk_error = view.error_label->text().toStdString();
	}));
	return shown;
}

void expect_texts(const ShownTexts &shown, const ShownTexts &expected)
{
	EXPECT_EQ(shown.tools_entry, expected.tools_entry);
	EXPECT_EQ(shown.twitch_dock, expected.twitch_dock);
	EXPECT_EQ(shown.vk_dock, expected.vk_dock);
	EXPECT_EQ(shown.title, expected.title);
	EXPECT_EQ(shown.intro, expected.intro);
	EXPECT_EQ(shown.twitch_label, expected.twitch_label);
	EXPECT_EQ(shown.vk_label, expected.vk_label);
	EXPECT_EQ(shown.twitch_placeholder, expected.twitch_placeholder);
	EXPECT_EQ(shown.vk_placeholder, expected.vk_placeholder);
	EXPECT_EQ(shown.hint, expected.hint);
	EXPECT_EQ(shown.status, expected.status);
	EXPECT_EQ(shown.button, expected.button);
	EXPECT_EQ(shown.twitch_error, expected.twitch_error);
	EXPECT_EQ(shown.vk_error, expected.vk_error);
}

// The reason of the failed first check (nothing serves the repository's address) as the
// log has it, and its code.
std::pair<std::string, std::string> logged_reason()
{
	// Takes the first failure line, so start() must have waited for it; with no such line `.at(0)`
	// throws.
	const std::string logged = host::log_lines_with("база не скачалась").at(0);
	const size_t start = std::string("[vexa] база не скачалась: ").size();
	const std::string reason = logged.substr(start, logged.find(" — ") - start);
	// The code is captured instead of being written into the tests, so they do not depend on which
	// one the network library reports. The English test needs the code alone, as the log's
	// sentence is Russian.
	const QRegularExpressionMatch code = QRegularExpression(QStringLiteral("^сервер не ответил \\(код (\\d+)\\)$"))
						     .match(QString::fromStdString(reason));
	EXPECT_TRUE(code.hasMatch()) << reason;
	return {reason, code.captured(1).toStdString()};
}

// The status here is only its beginning. Tests copy this set and append the reason and the marked
// time, which are known only after the first check has failed.
const ShownTexts russian = {
	"Vexa…",
	"Vexa: Twitch",
	"Vexa: VK Live",
	"Vexa",
	"Доки с чатами Twitch и VK Live со смайлами, иконками и эффектами ников Vexa.\n"
	"Войдите в аккаунт прямо в доке — один раз, вход сохранится.",
	"Twitch",
	"VK Live",
	"логин канала, например vexa_streamer",
	"адрес канала: live.vkvideo.ru/…",
	"Пустое поле — док не нужен. Док открывается в меню «Док-панели».",
	"База смайлов ещё не скачана\nПоследняя попытка не удалась: ",
	"Обновить смайлы",
	twitch_error,
	vk_error,
};

TEST_F(SettingsDialog, RussianOBSShowsTodaysTexts)
{
	// Set before start(), because the Tools entry and the dock titles are made while the module
	// starts.
	vexa.locale = "ru-RU";
	start("vexa_streamer", "vexa_vk");
	ShownTexts expected = russian;
	expected.status += logged_reason().first + " · следующая попытка <15 min on>";
	expect_texts(shown_texts(vexa, vexa.tools_action()), expected);
}

// English for OBS in English and in every language Vexa has no texts for, as OBS does;
// the log stays Russian.
class SettingsDialogInEnglish : public SettingsDialog, public testing::WithParamInterface<const char *> {};

TEST_P(SettingsDialogInEnglish, ShowsTheEnglishTexts)
{
	vexa.locale = GetParam();
	start("vexa_streamer", "vexa_vk");
	// Both parameters expect this same set: "de-DE" has no file of its own. The reason is rebuilt
	// around the logged code, so a log saying "(код 7)" goes with "(code 7)" in the dialog.
	const ShownTexts expected = {
		"Vexa…",
		"Vexa: Twitch",
		"Vexa: VK Live",
		"Vexa",
		"Twitch and VK Live chat docks with Vexa's emotes, icons and nickname effects.\n"
		"Log in right inside the dock — once, and the login is kept.",
		"Twitch",
		"VK Live",
		"channel login, e.g. vexa_streamer",
		"channel address: live.vkvideo.ru/…",
		"An empty field: no dock. Docks are opened in the Docks menu.",
		"The emote database is not downloaded yet\nThe last attempt failed: the server did not answer (code " +
			logged_reason().second + ") · next try <15 min on>",
		"Update emotes",
		"Twitch: a channel login is needed — Latin letters, digits and _",
		"VK Live: a channel address is needed, e.g. live.vkvideo.ru/vexa_streamer",
	};
	expect_texts(shown_texts(vexa, vexa.tools_action()), expected);
	// The log is not translated: the start line has to be Russian although the dialog is English.
	EXPECT_EQ(host::log_lines_with("[vexa] запущен (Twitch: vexa_streamer, VK Live: vexa_vk)").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Locales, SettingsDialogInEnglish, testing::Values("en-US", "de-DE"),
			 [](const testing::TestParamInfo<const char *> &info) {
				 // GoogleTest accepts only letters, digits and underscores in a test's name, so
				 // "en-US" becomes "en_US".
				 return std::string(info.param).replace(2, 1, "_");
			 });

// The texts come from the language's file, key by key: a key the file lacks is taken
// from the English one.
TEST_F(SettingsDialog, AKeyMissingFromTheLanguageFileIsEnglish)
{
	// Works on the real Russian file, so the texts that are not edited stay the ones in `russian`.
	std::string file = read_whole_file(fs::u8path(VEXA_SOURCE_DIR "/data/locale/ru-RU.ini"));
	auto set_line = [&](const std::string &key, const std::string &line) {
		// The leading line break ties the match to the start of a line, so a key that merely ends
		// in the same words is not hit. The length leaves the line's own break in place: with `at`
		// 10 and the next break at 30, 19 characters from 11 to 29 are replaced. An empty
		// replacement leaves a blank line, that is, no key.
		const size_t at = file.find("\n" + key + "=");
		ASSERT_NE(at, std::string::npos) << key;
		file.replace(at + 1, file.find('\n', at + 1) - at - 1, line);
	};
	set_line("Vexa.Dialog.UpdateButton", "");
	set_line("Vexa.Reason.NoAnswer", "");
	set_line("Vexa.ToolsEntry", "Vexa.ToolsEntry=\"Векса…\"");
	set_line("Vexa.Dock.Twitch", "Vexa.Dock.Twitch=\"Векса: Twitch\"");
	set_line("Vexa.Dock.VkLive", "Vexa.Dock.VkLive=\"Векса: VK Live\"");
	write_whole_file(vexa.data.path() / "locale" / "ru-RU.ini", file);
	vexa.locale = "ru-RU";
	start("vexa_streamer", "vexa_vk");

	QAction *tools_entry = nullptr;
	// The entry's text has been changed too, so it is looked up by the new one and handed to
	// shown_texts() in place of tools_action().
	for (QAction *action : host::window()->tools_menu()->actions())
		if (action->text() == QString::fromUtf8("Векса…"))
			tools_entry = action;
	ASSERT_NE(tools_entry, nullptr);
	ShownTexts expected = russian;
	expected.tools_entry = "Векса…";
	expected.twitch_dock = "Векса: Twitch";
	expected.vk_dock = "Векса: VK Live";
	// The fallback works for each key and not for the whole line: the reason's sentence turns
	// English, while the code in brackets and the next try, which have other keys, stay Russian.
	expected.status +=
		"the server did not answer (код " + logged_reason().second + ") · следующая попытка <15 min on>";
	expected.button = "Update emotes";
	expect_texts(shown_texts(vexa, tools_entry), expected);
}

// Where the user sees a dock: shown, inside the main window, in its right area.
void expect_docked_on_the_right(QDockWidget *dock)
{
	// A failed ASSERT ends only this helper. A caller that goes on to use the pointer has to check
	// it again, as TwoNewDocksStandSideBySide does.
	ASSERT_NE(dock, nullptr);
	EXPECT_TRUE(dock->isVisible());
	EXPECT_FALSE(dock->isFloating());
	EXPECT_EQ(host::window()->dockWidgetArea(dock), Qt::RightDockWidgetArea);
	EXPECT_NEAR(dock->width(), 300, 20);
	// As tall as the area beside the preview, above OBS's own docks.
	EXPECT_GE(dock->height(), host::window()->centralWidget()->height());
}

TEST_F(SettingsDialog, ANewDockIsShownOnTheRightAndAnExistingOneStaysAsItWas)
{
	start("", "vexa_vk");
	// OBS adds a plug-in's dock hidden and floating.
	QDockWidget *vk = vexa.dock("vexa-vk");
	ASSERT_NE(vk, nullptr);
	// The starting state matters: a dock that was there before keeps it, so `vk` has to remain
	// hidden through all the steps below.
	EXPECT_TRUE(vk->isFloating());
	EXPECT_FALSE(vk->isVisible());

	confirm("vexa_streamer", "vexa_vk");
	process_events();
	QDockWidget *twitch = vexa.dock("vexa-twitch");
	expect_docked_on_the_right(twitch);
	EXPECT_FALSE(vk->isVisible()) << "a dock that existed before is left as it was";
	// Making room on the right must not hide OBS's own docks or move them out of the bottom area.
	for (QDockWidget *own : host::window()->own_docks()) {
		EXPECT_TRUE(own->isVisible()) << own->objectName().toStdString();
		EXPECT_EQ(host::window()->dockWidgetArea(own), Qt::BottomDockWidgetArea);
	}

	// Closed by the user, then pointed at another channel: it stays closed.
	twitch->close();
	confirm("other_streamer", "vexa_vk");
	process_events();
	// The same pointer means that the dock was kept and only its page changed. A dock made anew
	// would be shown again, against the user's choice.
	EXPECT_EQ(vexa.dock("vexa-twitch"), twitch);
	EXPECT_FALSE(twitch->isVisible());

	// Removed and asked for again: a new dock, shown again; the VK Live one still untouched.
	confirm("", "vexa_vk");
	// The dock was removed by the step before, so the old `twitch` pointer is not used any more
	// and the new dock is looked up by its id.
	confirm("vexa_streamer", "vexa_vk");
	process_events();
	expect_docked_on_the_right(vexa.dock("vexa-twitch"));
	EXPECT_FALSE(vk->isVisible());
}

TEST_F(SettingsDialog, TwoNewDocksStandSideBySide)
{
	start("", "");
	confirm("vexa_streamer", "vexa_vk");
	process_events();
	QDockWidget *twitch = vexa.dock("vexa-twitch");
	QDockWidget *vk = vexa.dock("vexa-vk");
	expect_docked_on_the_right(twitch);
	expect_docked_on_the_right(vk);
	ASSERT_TRUE(twitch && vk);
	// No overlap and the same top edge together mean side by side: stacked docks would differ in
	// `y`, and tabbed ones would share their place.
	EXPECT_FALSE(twitch->geometry().intersects(vk->geometry()));
	EXPECT_EQ(twitch->y(), vk->y());
}

// The dialog is wide enough for its placeholders, hint and status lines in the font it
// gets, whatever its size, in both languages: checked at the application's default font
// and a larger one.
class SettingsDialogFont : public SettingsDialog, public testing::WithParamInterface<std::tuple<const char *, int>> {};

TEST_P(SettingsDialogFont, ShowsItsTextsWhole)
{
	const auto [locale, point_size] = GetParam();
	// 0 means the application's default font. A larger one is set before the module starts, so the
	// dialog is laid out with it from the beginning.
	if (point_size > 0) {
		QFont font = QApplication::font();
		font.setPointSize(point_size);
		QApplication::setFont(font);
	}
	vexa.locale = locale;
	start("", "");
	with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		// Lets the dialog finish its layout; the widths read below are not final before that.
		process_events();
		for (QLineEdit *field : {view.twitch_field, view.vk_field}) {
			SCOPED_TRACE(field->placeholderText().toStdString());
			// The room QLineEdit paints its placeholder in: inside the frame, 2 px each side.
			QStyleOptionFrame option;
			option.initFrom(field);
			// The style subtracts the frame's width from the contents only if the option carries
			// it, and initFrom() does not fill it in. Without this line the room would come out
			// too wide.
			option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
			const QRect text_room = field->style()
							->subElementRect(QStyle::SE_LineEditContents, &option, field)
							.adjusted(2, 0, -2, 0);
			const QString placeholder = field->placeholderText();
			// elidedText() returns the text unchanged if it fits and a shortened one with "…" if
			// not, so equality means that the whole placeholder is visible, and a failure prints
			// what the user would see.
			EXPECT_EQ(field->fontMetrics()
					  .elidedText(placeholder, Qt::ElideRight, text_room.width())
					  .toStdString(),
				  placeholder.toStdString());
		}
		auto *box = view.dialog->layout();
		for (QLabel *label : {qobject_cast<QLabel *>(box->itemAt(2)->widget()), view.status_label}) {
			ASSERT_NE(label, nullptr);
			SCOPED_TRACE(label->text().toStdString());
			// Each line on one line: none is wider than the room the label gives it (its
			// height may be more, where it keeps room for longer lines to come).
			for (const QString &line : label->text().split('\n'))
				EXPECT_LE(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(line)),
					  label->contentsRect().width() - 2 * label->margin())
					<< line.toStdString();
		}
		fs::create_directories(VEXA_TEST_ARTIFACTS);
		view.dialog->grab().save(QString::fromUtf8(VEXA_TEST_ARTIFACTS "/settings-dialog-") +
					 QString::fromUtf8(locale) + "-" + QString::number(point_size) + ".png");
	});
}

// The macro below takes no structured binding: its commas would split the arguments.
std::string font_case_name(const testing::TestParamInfo<std::tuple<const char *, int>> &info)
{
	// The cases become names such as "ru_RU_Font16pt" and "ru_RU_DefaultFont". The size has to be
	// in the name, since GoogleTest requires names to be unique and each locale runs with two
	// sizes.
	const auto [locale, point_size] = info.param;
	return std::string(locale).replace(2, 1, "_") +
	       (point_size > 0 ? "_Font" + std::to_string(point_size) + "pt" : std::string("_DefaultFont"));
}

INSTANTIATE_TEST_SUITE_P(Fonts, SettingsDialogFont,
			 testing::Combine(testing::Values("ru-RU", "en-US"), testing::Values(0, 16)), font_case_name);

// The dialog while its status changes: a failed check's line, a download's figures, the
// new database without the failure. Neither the dialog nor anything in it may move: a
// line that wrapped would make the dialog grow and keep that height, with a gap.
class SettingsDialogSteady : public SettingsDialogDownload,
			     public testing::WithParamInterface<std::tuple<const char *, int>> {};

TEST_P(SettingsDialogSteady, KeepsItsSizeWhileTheStatusChanges)
{
	const auto [locale, point_size] = GetParam();
	if (point_size > 0) {
		QFont font = QApplication::font();
		font.setPointSize(point_size);
		QApplication::setFont(font);
	}
	// A database of some 400 KB is cached; the first check finds no server.
	server.commit({{"emotes.bin", noise(400 * 1024)}});
	// The archive and the head are taken from the same commit, so the cache is a matching pair.
	// The server is not started yet: it only supplies the files.
	vexa.write_config_file("data.zip", server.archive());
	vexa.write_config_file("data.head", server.head());
	vexa.locale = locale;
	vexa.start();
	// The failure has to be on display before the dialog opens, so that the first recorded state
	// includes the failed check's line.
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база не скачалась").empty(); }));

	struct Shown {
		std::string status;
		QSize dialog;
		QRect status_label, update_button, buttons;
	};
	std::vector<Shown> shown;
	ASSERT_TRUE(with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
		auto record = [&] {
			const Shown now{view.status_label->text().toStdString(), view.dialog->size(),
					view.status_label->geometry(), view.update_button->geometry(),
					view.buttons->geometry()};
			// A state is stored when the text or any of the sizes and places differs from the last
			// one. A movement without a change of text is therefore kept as well, and repeated
			// samples are not.
			if (shown.empty() || shown.back().status != now.status || shown.back().dialog != now.dialog ||
			    shown.back().status_label != now.status_label ||
			    shown.back().update_button != now.update_button || shown.back().buttons != now.buttons)
				shown.push_back(now);
		};
		process_events();
		// The first state, taken once the layout has settled, is the measure for all later ones.
		record();
		// A new commit with other content makes the cached head outdated, so the click leads to a
		// real download. It is slow, to leave time for recording the figures on the way.
		server.commit({{"emotes.bin", noise(600 * 1024, 11)}});
		server.set_mode(GitServer::Target::archive, GitServer::Mode::slow);
		server.start();
		view.click_update();
		EXPECT_TRUE(wait_until(
			[&] {
				record();
				return !host::log_lines_with("[vexa] база обновлена").empty();
			},
			std::chrono::seconds(60)));
		// A resize may come only after the last change of text, so events run for another 100 ms
		// before the final state is taken.
		process_events(std::chrono::milliseconds(100));
		record();
	}));

	// At least the failed check, a text with figures and the new database must have been seen;
	// with fewer states the comparison below would prove little.
	ASSERT_GE(shown.size(), 3u);
	// The figures end in a line break here because the line about the failed attempt stays below
	// them during the download. The pattern accepts both languages, as the test runs in each.
	const QRegularExpression progress(QStringLiteral(" (\\d+) (из|of) (\\d+) (КБ|KB)\n"));
	EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const Shown &one) {
		return progress.match(QString::fromStdString(one.status)).hasMatch();
	})) << "no download figures were shown";
	for (const Shown &one : shown) {
		SCOPED_TRACE(one.status);
		// Everything is compared with the first state and not with the previous one, so a slow
		// drift in small steps is found too.
		EXPECT_EQ(one.dialog, shown.front().dialog);
		EXPECT_EQ(one.status_label, shown.front().status_label);
		EXPECT_EQ(one.update_button, shown.front().update_button);
		EXPECT_EQ(one.buttons, shown.front().buttons);
	}
}

// Two locales and two sizes make four runs, each with its own slow download.
INSTANTIATE_TEST_SUITE_P(Fonts, SettingsDialogSteady,
			 testing::Combine(testing::Values("ru-RU", "en-US"), testing::Values(0, 16)), font_case_name);

} // namespace
