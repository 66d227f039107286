// The vexa-dev-host program itself, run twice on one configuration folder.

#include "git_server.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A page script that reports whether the chat page found its login cookie and, if not,
// signs in with the page's own button (the page has loaded when it runs).
constexpr char sign_in_script[] = R"(
(function () {
	var chat = window.__sampleChat;
	console.log('vexa-probe signed in as: [' + chat.signedInAs + ']');
	if (!chat.signedInAs)
		document.getElementById('sign-in').click();
	console.log('vexa-probe now signed in as: [' + window.__sampleChat.signedInAs + ']');
})();
)";

// A page script of one's own, as its author would debug it: what it finds in the page
// and every database it is handed, on the console.
constexpr char probe_script[] = R"(
(function () {
	var native = /\[native code\]/.test(Function.prototype.toString.call(window.close));
	console.log('vexa-probe ready=' + document.readyState + ' close-replaced=' + !native + ' config=' +
		JSON.stringify(window.__vexaConfig) + ' page=' + location.pathname);
	window.__vexaSetData = function (base64) {
		console.log('vexa-probe database=' + atob(base64).length);
	};
	window.close();
})();
)";

// What one run of the program left behind. The defaults describe a run that has not ended, so a
// test checks `finished` before it trusts the exit code.
struct HostOutput {
	bool finished = false;
	int exit_code = -1;
	std::string text;
};

// Runs the program to its end and collects what it printed. Standard error is merged into standard
// output, so a test finds a message whichever stream carried it, and `text` keeps the two in the
// order they were written.
HostOutput run_program(const QStringList &arguments,
		       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
	QProcess host;
	host.setProcessChannelMode(QProcess::MergedChannels);
	host.setProcessEnvironment(environment);
	host.start(VEXA_DEV_HOST_FILE, arguments);
	HostOutput output;
	// False after a minute without an exit, and also when the program could not be started;
	// `finished` stays false in both cases and the callers' assertions stop there.
	output.finished = host.waitForFinished(60000);
	if (!output.finished)
		host.kill();
	// After a kill this waits until the process is really gone, so that the exit code and the last
	// output can be read. After a normal end it returns at once.
	host.waitForFinished(5000);
	output.exit_code = host.exitCode();
	output.text = host.readAll().toStdString();
	return output;
}

// One run on the given configuration and data folders that ends by itself: `--quit-after 6` keeps
// it well inside the minute run_program() allows. Two calls with the same `config` share what the
// first one stored there.
HostOutput run_dev_host(const TempFolder &config, const TempFolder &data, const QStringList &extra,
			const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
	return run_program(QStringList{"--config", QString::fromStdString(config.path().u8string()), "--data",
				       QString::fromStdString(data.path().u8string()), "--offline", "--quit-after",
				       "6"} +
				   extra,
			   environment);
}

std::string read_text(const fs::path &file)
{
	// A missing file reads as empty text, so a test that expected it fails on its own comparison
	// and can print it.
	return fs::exists(file) ? read_whole_file(file) : std::string();
}

// Listening on port 0 makes the system pick an unused port. The probe stops listening when it goes
// out of scope, which leaves the number for the host to bind; 0 means that no port could be had.
quint16 free_port()
{
	QTcpServer probe;
	return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The body of the answer to one GET on 127.0.0.1, empty when nobody answers there.
std::string http_get(quint16 port, const char *path)
{
	QTcpSocket socket;
	socket.connectToHost(QHostAddress::LocalHost, port);
	// Nobody listens until the host has set up its inspector, so a failed connection is an
	// ordinary answer here: the caller polls again.
	if (!socket.waitForConnected(1000))
		return {};
	// The inspector's server answers HTTP/1.1 only, and keeps the connection open.
	socket.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
	static const QRegularExpression length("Content-Length: *(\\d+)", QRegularExpression::CaseInsensitiveOption);
	QByteArray reply;
	// Collects pieces until the announced length has come. The wait also ends the loop after three
	// silent seconds or when the other side closes.
	while (socket.waitForReadyRead(3000)) {
		reply += socket.readAll();
		// Still -1 while the headers are incomplete; left(-1) then yields the whole reply, so a
		// length may match early, and the test for `body >= 0` below holds the answer back.
		const qsizetype body = reply.indexOf("\r\n\r\n");
		const QRegularExpressionMatch size = length.match(QString::fromLatin1(reply.left(body)));
		// The 4 is the blank line's "\r\n\r\n". With headers of 100 bytes, `body` is 100, and a
		// Content-Length of 50 is complete once the reply has 154 bytes.
		if (body >= 0 && size.hasMatch() && reply.size() - body - 4 >= size.captured(1).toLongLong())
			return reply.mid(body + 4).toStdString();
	}
	return {};
}

// What the probe page script logged, per dock: the log's console lines are named
// after the dock they came from.
std::map<std::string, std::vector<std::string>> probe_lines(const std::string &log)
{
	// A log line ending in "[obs-browser] [vexa-vk] console: vexa-probe database=120
	// (script.js:9)" gives the dock "vexa-vk" and the text "database=120". The multiline option
	// lets `$` match at the end of each log line, not just at the end of the log.
	static const QRegularExpression line(R"(\[obs-browser\] \[([a-z-]+)\] console: vexa-probe (.*) \(.*:\d+\)$)",
					     QRegularExpression::MultilineOption);
	// Lines stay in log order within a dock. A dock that logged nothing has no key at all, so
	// callers must not assume one.
	std::map<std::string, std::vector<std::string>> lines;
	for (const QRegularExpressionMatch &match : line.globalMatch(QString::fromStdString(log)))
		lines[match.captured(1).toStdString()].push_back(match.captured(2).toStdString());
	return lines;
}

} // namespace

TEST(DevHost, LoginCookieOutlivesTheRunAndScreenshotsAreSaved)
{
	TempFolder config("vexa-dev-host-config");
	TempFolder data("vexa-dev-host-data");
	write_whole_file(config.path() / "plugin_config" / "vexa" / "settings.json",
			 R"({"twitch": "vexa_streamer", "vk": ""})");
	write_whole_file(data.path() / "vexa-obs.js", sign_in_script);
	const fs::path screenshot = config.path() / "shot.png";

	// The picture is taken at four seconds, before run_dev_host()'s six-second limit ends the run.
	const HostOutput first = run_dev_host(
		config, data,
		{"--screenshot", QString::fromStdString(screenshot.u8string()), "--screenshot-after", "4"});
	ASSERT_TRUE(first.finished) << first.text;
	EXPECT_EQ(first.exit_code, 0) << first.text;
	// The empty brackets show that the first run began signed out; without this the second run's
	// "[viewer]" would not prove that the cookie came from the first.
	ASSERT_NE(first.text.find("vexa-probe signed in as: []"), std::string::npos) << first.text;
	EXPECT_NE(first.text.find("vexa-probe now signed in as: [viewer]"), std::string::npos) << first.text;
	EXPECT_NE(first.text.find("screenshot saved to " + screenshot.u8string()), std::string::npos) << first.text;
	const QImage shot(QString::fromStdString(screenshot.u8string()));
	EXPECT_FALSE(shot.isNull());
	// An image that does not load is null; the width rules out a picture that loads but is only a
	// few pixels wide.
	EXPECT_GT(shot.width(), 400);

	const HostOutput second = run_dev_host(config, data, {});
	ASSERT_TRUE(second.finished) << second.text;
	EXPECT_EQ(second.exit_code, 0) << second.text;
	EXPECT_NE(second.text.find("vexa-probe signed in as: [viewer]"), std::string::npos) << second.text;
	// The store lives in a folder named after it in the browser module's configuration.
	EXPECT_TRUE(fs::is_directory(config.path() / "plugin_config" / "obs-browser" / "vexa_cookies"));
}

// A committed picture must not change when what it shows did not: the second run finds
// the same dialog and leaves the file alone.
TEST(DevHost, DialogScreenshotOfTheSameDialogLeavesTheFileAsItIs)
{
	TempFolder config("vexa-dev-host-config");
	TempFolder data("vexa-dev-host-data");
	write_whole_file(config.path() / "plugin_config" / "vexa" / "settings.json",
			 R"({"twitch": "vexa_streamer", "vk": ""})");
	write_whole_file(data.path() / "vexa-obs.js", "");
	const fs::path picture = config.path() / "dialog.png";
	const QStringList options = {"--dialog-screenshot", QString::fromStdString(picture.u8string()),
				     "--screenshot-after", "1"};

	const HostOutput first = run_dev_host(config, data, options);
	ASSERT_TRUE(first.finished) << first.text;
	ASSERT_NE(first.text.find("settings dialog saved to " + picture.u8string()), std::string::npos) << first.text;
	// A file written again would get the present time, so setting its time a day back exposes a
	// rewrite even when the new bytes are identical.
	const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
	fs::last_write_time(picture, long_ago);
	const std::string bytes = read_text(picture);

	const HostOutput second = run_dev_host(config, data, options);
	ASSERT_TRUE(second.finished) << second.text;
	EXPECT_NE(second.text.find(picture.u8string() + " kept"), std::string::npos) << second.text;
	EXPECT_EQ(fs::last_write_time(picture), long_ago);
	EXPECT_EQ(read_text(picture), bytes);

	// A different picture in its place is replaced.
	QImage other(40, 30, QImage::Format_RGB32);
	// A valid PNG with other contents: the host has to notice that the picture differs, not just
	// that a readable file is there.
	other.fill(Qt::red);
	ASSERT_TRUE(other.save(QString::fromStdString(picture.u8string()), "PNG"));
	const HostOutput third = run_dev_host(config, data, options);
	ASSERT_TRUE(third.finished) << third.text;
	EXPECT_NE(third.text.find("settings dialog saved to " + picture.u8string()), std::string::npos) << third.text;
	// Equal bytes after a fresh save show that drawing and encoding the same dialog gives the same
	// file in separate runs.
	EXPECT_EQ(read_text(picture), bytes);
}

TEST(DevHost, AnswersHelpAndBadOptionsWithoutADisplay)
{
	QProcessEnvironment without_display = QProcessEnvironment::systemEnvironment();
	// QT_QPA_PLATFORM goes too: an inherited value such as "offscreen" would let Qt start without
	// a display, and the last case would not see its error.
	for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
		without_display.remove(name);
	struct Case {
		QStringList arguments;
		int exit_code;
		std::string says;
	};
	// Status 2 goes with an unusable option value, 1 with an unknown option or no display. The
	// cases with arguments must be answered before a display is looked for, or they would end with
	// the last case's message instead.
	const Case cases[] = {
		{{"--help"}, 0, "--dialog-screenshot <file>"},
		{{"--no-such-option"}, 1, "Unknown option 'no-such-option'"},
		{{"--quit-after", "soon"}, 2, "seconds must be whole numbers"},
		{{"--page-script", "/no/such/vexa-obs.js"},
		 2,
		 "the page script /no/such/vexa-obs.js is not a readable file"},
		{{"--devtools", "70000"}, 2, "--devtools needs a port number from 1 to 65535"},
		{{}, 1, "no display (DISPLAY is not set)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.arguments.join(' ').toStdString());
		const HostOutput output = run_program(c.arguments, without_display);
		ASSERT_TRUE(output.finished);
		EXPECT_EQ(output.exit_code, c.exit_code) << output.text;
		EXPECT_NE(output.text.find(c.says), std::string::npos) << output.text;
		// Qt's own complaint about a platform plugin would mean that Qt's start-up failed before
		// the program gave its answer.
		EXPECT_EQ(output.text.find("platform plugin"), std::string::npos) << output.text;
	}
}

TEST(DevHost, GuideListsEveryOptionOfTheHelp)
{
	const HostOutput help = run_program({"--help"});
	ASSERT_EQ(help.exit_code, 0) << help.text;
	const std::string guide = read_whole_file(VEXA_DEV_HOST_GUIDE);
	const std::string paragraph_start = "vexa-dev-host --help`";
	const size_t start = guide.find(paragraph_start);
	ASSERT_NE(start, std::string::npos);
	// The paragraph runs to the next blank line. If none follows, npos minus `start` still exceeds
	// what remains, and substr() takes the rest of the guide.
	const std::string paragraph = guide.substr(start, guide.find("\n\n", start) - start);
	const QRegularExpression option(R"((?:^|\s)(--[a-z][a-z-]*))");
	size_t options = 0;
	for (const QRegularExpressionMatch &match : option.globalMatch(QString::fromStdString(help.text))) {
		const std::string name = match.captured(1).toStdString();
		if (name == "--help" || name == "--help-all")
			continue;
		++options;
		// Only the opening backtick is required, so the guide may quote an option together with
		// its value.
		EXPECT_NE(paragraph.find("`" + name), std::string::npos) << name << " is missing from: " << paragraph;
	}
	// Keeps the loop from passing with nothing compared, should the help's layout stop matching
	// the expression.
	EXPECT_GE(options, 10u);
}

// What run.sh shows: the host's own lines on the terminal, the rest in its log, and
// nothing about a missing runtime folder or display.
TEST(DevHost, QuietRunKeepsTheLogAndTheEngineOffTheTerminal)
{
	TempFolder config("vexa-dev-host-config");
	TempFolder data("vexa-dev-host-data");
	write_whole_file(config.path() / "plugin_config" / "vexa" / "settings.json",
			 R"({"twitch": "vexa_streamer", "vk": "vexa_streamer"})");
	write_whole_file(data.path() / "vexa-obs.js", "console.log('vexa-probe page script ran');");
	QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
	environment.remove("XDG_RUNTIME_DIR");

	const HostOutput output = run_dev_host(config, data, {"--quiet"}, environment);
	ASSERT_TRUE(output.finished);
	EXPECT_EQ(output.exit_code, 0) << output.text;
	// The output ends with a newline; without skipping empty parts the last, empty piece would
	// fail the prefix check below.
	const QStringList lines = QString::fromStdString(output.text).split('\n', Qt::SkipEmptyParts);
	ASSERT_FALSE(lines.isEmpty());
	for (const QString &line : lines)
		EXPECT_TRUE(line.startsWith("vexa-dev-host: ")) << line.toStdString();

	const std::string log = read_text(config.path() / "logs" / "host.log");
	// The module's, the page's and the window system's lines must be in the log: quiet output is
	// moved there, not dropped.
	EXPECT_NE(log.find("[vexa] запущен"), std::string::npos) << log;
	EXPECT_NE(log.find("vexa-probe page script ran"), std::string::npos) << log;
	EXPECT_NE(log.find("Window System: X11"), std::string::npos) << log;
	for (const std::string &text : {output.text, log}) {
		EXPECT_EQ(text.find("XDG_RUNTIME_DIR"), std::string::npos) << text;
		EXPECT_EQ(text.find("Unable to open X display"), std::string::npos) << text;
	}
}

// The page script's author at work: a script of one's own given with --page-script
// (no data folder of one's own), the engine's inspector, and what the script sees in
// both panels read back from the host's log.
TEST(DevHost, OwnPageScriptReportsWhatItSeesInBothPanels)
{
	GitServer server;
	server.commit({{"emotes.json", "{\"Kappa\": 1}\n"}});
	// The probe logs the length of the decoded database, which is the archive's size in bytes, so
	// this is the number both panels must report.
	const size_t database_size = server.archive().size();
	server.start();
	TempFolder config("vexa-dev-host-config");
	TempFolder scripts("vexa-dev-host-script");
	write_whole_file(config.path() / "plugin_config" / "vexa" / "settings.json",
			 R"({"twitch": "vexa_streamer", "vk": "Vexa.Streamer"})");
	const fs::path page_script = scripts.path() / "my-page-script.js";
	write_whole_file(page_script, probe_script);
	const quint16 devtools = free_port();
	ASSERT_NE(devtools, 0);

	// Started here and not through run_program(), which returns only after the exit: the inspector
	// must be asked while the host is running.
	QProcess host;
	host.setProcessChannelMode(QProcess::MergedChannels);
	host.start(VEXA_DEV_HOST_FILE, {"--config", QString::fromStdString(config.path().u8string()), "--page-script",
					QString::fromStdString(page_script.u8string()), "--offline", "--quiet",
					"--devtools", QString::number(devtools), "--quit-after", "15"});
	ASSERT_TRUE(host.waitForStarted(10000));
	// The inspector lists both chat pages while the host runs.
	std::string inspector;
	// Shorter than the host's fifteen seconds, so polling normally stops while the host still
	// runs.
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(12);
	while (std::chrono::steady_clock::now() < give_up) {
		inspector = http_get(devtools, "/json/list");
		if (inspector.find("/sample/twitch/vexa_streamer") != std::string::npos &&
		    inspector.find("/sample/vk/Vexa.Streamer") != std::string::npos)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	const bool finished = host.waitForFinished(60000);
	if (!finished)
		host.kill();
	host.waitForFinished(5000);
	// Read before the assertion, so that a run that had to be killed still shows its output.
	const std::string output = host.readAll().toStdString();
	ASSERT_TRUE(finished) << output;
	EXPECT_EQ(host.exitCode(), 0) << output;
	EXPECT_NE(output.find("page inspector on http://127.0.0.1:" + std::to_string(devtools)), std::string::npos)
		<< output;
	// The loop also ends when its time is up, so the last answer is judged here.
	EXPECT_NE(inspector.find("/sample/twitch/vexa_streamer"), std::string::npos) << inspector;
	EXPECT_NE(inspector.find("/sample/vk/Vexa.Streamer"), std::string::npos) << inspector;
	// The module read the copy in the data folder made from the tree's.
	EXPECT_EQ(read_text(config.path() / "data" / "vexa-obs.js"), probe_script);
	EXPECT_TRUE(fs::is_directory(config.path() / "data" / "locale"));

	const std::string log = read_text(config.path() / "logs" / "host.log");
	const auto lines = probe_lines(log);
	const std::map<std::string, std::string> pages = {{"vexa-twitch", "/sample/twitch/vexa_streamer"},
							  {"vexa-vk", "/sample/vk/Vexa.Streamer"}};
	for (const auto &[dock, page] : pages) {
		SCOPED_TRACE(dock);
		const std::vector<std::string> none;
		// An absent dock compares as an empty list and fails with the log printed, where at()
		// would throw. Both branches are const lvalues, so the reference binds without a copy and
		// `none` must outlive it.
		const std::vector<std::string> &seen = lines.count(dock) ? lines.at(dock) : none;
		// The whole list is compared, so a second database or a second run of the script in a page
		// fails too. The VK panel's configuration also names the Twitch channel.
		EXPECT_EQ(seen, (std::vector<std::string>{"ready=complete close-replaced=true "
							  "config={\"twitchChannel\":\"vexa_streamer\"} page=" +
								  page,
							  "database=" + std::to_string(database_size)}))
			<< log;
		// The probe calls window.close() last; the host must report the call as ignored for each
		// panel.
		EXPECT_NE(log.find("[obs-browser] [" + dock + "] console: window.close() ignored"), std::string::npos)
			<< log;
	}
}
