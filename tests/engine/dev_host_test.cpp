// The vexa-dev-host program itself, run twice on one configuration folder.

#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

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

HostOutput run_dev_host(const TempFolder &config, const TempFolder &data, const QStringList &extra)
{
	QProcess host;
	host.setProcessChannelMode(QProcess::MergedChannels);
	host.start(VEXA_DEV_HOST_FILE,
		   QStringList{"--config", QString::fromStdString(config.path().u8string()), "--data",
			       QString::fromStdString(data.path().u8string()), "--offline", "--quit-after", "6"} +
			   extra);
	HostOutput output;
	output.finished = host.waitForFinished(60000);
	if (!output.finished)
		host.kill();
	host.waitForFinished(5000);
	output.exit_code = host.exitCode();
	output.text = host.readAll().toStdString();
	return output;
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
