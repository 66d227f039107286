// The vexa-dev-host program itself, run twice on one configuration folder.

#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A page script that reports whether the chat page found its login cookie and, if not,
// signs in with the page's own button.
constexpr char sign_in_script[] = R"(
document.addEventListener('DOMContentLoaded', function () {
	var chat = window.__sampleChat;
	console.log('vexa-probe signed in as: [' + chat.signedInAs + ']');
	if (!chat.signedInAs)
		document.getElementById('sign-in').click();
	console.log('vexa-probe now signed in as: [' + window.__sampleChat.signedInAs + ']');
});
)";

struct HostOutput {
	bool finished = false;
	int exit_code = -1;
	std::string text;
};

HostOutput run_program(const QStringList &arguments,
		       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
	QProcess host;
	host.setProcessChannelMode(QProcess::MergedChannels);
	host.setProcessEnvironment(environment);
	host.start(VEXA_DEV_HOST_FILE, arguments);
	HostOutput output;
	output.finished = host.waitForFinished(60000);
	if (!output.finished)
		host.kill();
	host.waitForFinished(5000);
	output.exit_code = host.exitCode();
	output.text = host.readAll().toStdString();
	return output;
}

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
	return fs::exists(file) ? read_whole_file(file) : std::string();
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

	const HostOutput first = run_dev_host(
		config, data,
		{"--screenshot", QString::fromStdString(screenshot.u8string()), "--screenshot-after", "4"});
	ASSERT_TRUE(first.finished) << first.text;
	EXPECT_EQ(first.exit_code, 0) << first.text;
	ASSERT_NE(first.text.find("vexa-probe signed in as: []"), std::string::npos) << first.text;
	EXPECT_NE(first.text.find("vexa-probe now signed in as: [viewer]"), std::string::npos) << first.text;
	EXPECT_NE(first.text.find("screenshot saved to " + screenshot.u8string()), std::string::npos) << first.text;
	const QImage shot(QString::fromStdString(screenshot.u8string()));
	EXPECT_FALSE(shot.isNull());
	EXPECT_GT(shot.width(), 400);

	const HostOutput second = run_dev_host(config, data, {});
	ASSERT_TRUE(second.finished) << second.text;
	EXPECT_EQ(second.exit_code, 0) << second.text;
	EXPECT_NE(second.text.find("vexa-probe signed in as: [viewer]"), std::string::npos) << second.text;
	// The store lives in a folder named after it in the browser module's configuration.
	EXPECT_TRUE(fs::is_directory(config.path() / "plugin_config" / "obs-browser" / "vexa_cookies"));
}

TEST(DevHost, AnswersHelpAndBadOptionsWithoutADisplay)
{
	QProcessEnvironment without_display = QProcessEnvironment::systemEnvironment();
	for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
		without_display.remove(name);
	struct Case {
		QStringList arguments;
		int exit_code;
		std::string says;
	};
	const Case cases[] = {
		{{"--help"}, 0, "--dialog-screenshot <file>"},
		{{"--no-such-option"}, 1, "Unknown option 'no-such-option'"},
		{{"--quit-after", "soon"}, 2, "seconds must be whole numbers"},
		{{}, 1, "no display (DISPLAY is not set)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.arguments.join(' ').toStdString());
		const HostOutput output = run_program(c.arguments, without_display);
		ASSERT_TRUE(output.finished);
		EXPECT_EQ(output.exit_code, c.exit_code) << output.text;
		EXPECT_NE(output.text.find(c.says), std::string::npos) << output.text;
		EXPECT_EQ(output.text.find("platform plugin"), std::string::npos) << output.text;
	}
}

TEST(DevHost, ReadmeListsEveryOptionOfTheHelp)
{
	const HostOutput help = run_program({"--help"});
	ASSERT_EQ(help.exit_code, 0) << help.text;
	const std::string readme = read_whole_file(VEXA_README);
	const std::string paragraph_start = "vexa-dev-host --help`";
	const size_t start = readme.find(paragraph_start);
	ASSERT_NE(start, std::string::npos);
	const std::string paragraph = readme.substr(start, readme.find("\n\n", start) - start);
	const QRegularExpression option(R"((?:^|\s)(--[a-z][a-z-]*))");
	size_t options = 0;
	for (const QRegularExpressionMatch &match : option.globalMatch(QString::fromStdString(help.text))) {
		const std::string name = match.captured(1).toStdString();
		if (name == "--help" || name == "--help-all")
			continue;
		++options;
		EXPECT_NE(paragraph.find("`" + name), std::string::npos) << name << " is missing from: " << paragraph;
	}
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
	const QStringList lines = QString::fromStdString(output.text).split('\n', Qt::SkipEmptyParts);
	ASSERT_FALSE(lines.isEmpty());
	for (const QString &line : lines)
		EXPECT_TRUE(line.startsWith("vexa-dev-host: ")) << line.toStdString();

	const std::string log = read_text(config.path() / "logs" / "host.log");
	EXPECT_NE(log.find("[vexa] запущен"), std::string::npos) << log;
	EXPECT_NE(log.find("vexa-probe page script ran"), std::string::npos) << log;
	EXPECT_NE(log.find("Window System: X11"), std::string::npos) << log;
	for (const std::string &text : {output.text, log}) {
		EXPECT_EQ(text.find("XDG_RUNTIME_DIR"), std::string::npos) << text;
		EXPECT_EQ(text.find("Unable to open X display"), std::string::npos) << text;
	}
}
