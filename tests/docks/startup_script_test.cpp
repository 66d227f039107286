// The script each panel starts with, as the browser module receives it.

#include "vexa_run.hpp"
#include "zip_bytes.hpp"

#include <gtest/gtest.h>

#include <QByteArray>

#include <optional>

namespace {

// The smallest whole zip archive: one empty stored member.
const std::string archive = stored_zip("");
// Base64 of the whole archive, since the expected data call carries the database as quoted text.
const std::string archive_base64 = QByteArray::fromStdString(archive).toBase64().toStdString();

// One row of the table; without `cached_archive` no data.zip is written, and the expected script
// then ends at the lone semicolon with no data call.
struct ScriptCase {
	const char *name;
	std::string twitch;
	std::string page_script;
	std::optional<std::string> cached_archive;
	std::string expected;
};

class StartupScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(StartupScript, IsComposedByteForByte)
{
	const ScriptCase &c = GetParam();
	VexaRun vexa;
	vexa.write_settings(c.twitch, "vexa_vk");
	vexa.write_page_script(c.page_script);
	// The settings, the page script and any cached database are put in place before `start()`,
	// because the composed script is built from them.
	if (c.cached_archive)
		vexa.write_config_file("data.zip", *c.cached_archive);
	vexa.start();

	// Every panel starts with the same script; the VK Live one exists in every case.
	std::vector<std::string> scripts;
	for (const BrowserCall &call : vexa.browser().calls)
		if (call.name == "setStartupScript")
			scripts.push_back(call.argument);
	// An empty Twitch channel leaves one panel, otherwise there are two. The count is asserted
	// first, as the loop below would pass on an empty list.
	ASSERT_EQ(scripts.size(), c.twitch.empty() ? 1u : 2u);
	for (const std::string &script : scripts)
		EXPECT_EQ(script, c.expected);
}

// Failure messages name the case, not its bytes.
void PrintTo(const ScriptCase &c, std::ostream *out)
{
	*out << c.name;
}

// The newline before the semicolon ends a trailing line comment, which would otherwise swallow the
// data call. The explicit length 16 keeps the zero byte: BOM 3, `x = '` 5, the two-byte letter,
// `';` 2, line end 2, zero and y.
INSTANTIATE_TEST_SUITE_P(
	Cases, StartupScript,
	testing::Values(
		ScriptCase{"NoDatabase", "vexa_streamer", "console.log(1);", std::nullopt,
			   "window.__vexaConfig={twitchChannel:\"vexa_streamer\"};\nconsole.log(1);\n;"},
		ScriptCase{
			"NoTwitchChannel", "", "run();", archive,
			"window.__vexaConfig={twitchChannel:\"\"};\nrun();\n;window.__vexaSetData&&window.__vexaSetData('" +
				archive_base64 + "');"},
		ScriptCase{
			"EmptyPageScript", "a_b", "", archive,
			"window.__vexaConfig={twitchChannel:\"a_b\"};\n\n;window.__vexaSetData&&window.__vexaSetData('" +
				archive_base64 + "');"},
		ScriptCase{"PageScriptEndsInLineComment", "a", "f();\n// the end", archive,
			   "window.__vexaConfig={twitchChannel:\"a\"};\nf();\n// the end\n;window.__vexaSetData&&"
			   "window.__vexaSetData('" +
				   archive_base64 + "');"},
		ScriptCase{"PageScriptBytesAreKept", "a", std::string("\xEF\xBB\xBFx = 'ё';\r\n\0y", 16), std::nullopt,
			   "window.__vexaConfig={twitchChannel:\"a\"};\n" +
				   std::string("\xEF\xBB\xBFx = 'ё';\r\n\0y", 16) + "\n;"}),
	[](const testing::TestParamInfo<ScriptCase> &info) { return info.param.name; });

} // namespace
