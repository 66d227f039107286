// What users paste into the two channel fields, and the name each site accepts from it.

#include "settings/channel_names.hpp"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace {

struct Case {
	std::string input; // UTF-8
	std::string twitch;
	std::string vk;
};

std::vector<Case> cases()
{
	const std::string name25(25, 'a');
	const std::string name26(26, 'b');
	const std::string name64 = "Vexa." + std::string(59, 'x');
	const std::string name65 = name64 + "y";
	return {
		// Nothing to take.
		{"", "", ""},
		{" \t  ", "", ""},
		// Surrounding white space, including what web pages copy along.
		{"  Vexa_Streamer  ", "vexa_streamer", "Vexa_Streamer"},
		{"\u00a0Vexa\u3000\n", "vexa", "Vexa"},

		// Twitch links.
		{"https://www.twitch.tv/popout/Vexa_Streamer/chat", "vexa_streamer", ""},
		{"m.twitch.tv/SomeOne?ref=x", "someone", ""},
		{"http://twitch.tv/vexa", "vexa", ""},
		{"www.twitch.tv/vexa#chat", "vexa", ""},
		{"https://www.twitch.tv/popout/vexa", "vexa", ""},
		{"https://www.twitch.tv/popout/", "popout", ""},
		{"https://www.twitch.tv/vexa streamer and more", "vexa", ""},
		{"https://www.twitch.tv/vexa-streamer", "vexa", ""},
		{"https://www.twitch.tv/" + name26, "", ""},
		{"https://www.twitch.tv/", "", ""},
		{"https://WWW.Twitch.TV/vexa", "", ""},
		{"HTTPS://www.twitch.tv/vexa", "", ""},
		{"ftp://twitch.tv/vexa", "", ""},
		{"https://www.twitchXtv/vexa", "", ""},
		{"https://www.twitch.tv.example.com/vexa", "", ""},
		{"https://example.com/twitch.tv/vexa", "", ""},
		{"https://mm.twitch.tv/vexa", "", ""},

		// VK Live links.
		{"https://live.vkvideo.ru/Vexa.Streamer/only-chat", "", "Vexa.Streamer"},
		{"live.vkvideo.ru/Vexa-Streamer?tab=chat", "", "Vexa-Streamer"},
		{"https://live.vkvideo.ru/Vexa#chat", "", "Vexa"},
		{"https://live.vkvideo.ru/Vexa streamer and more", "", "Vexa"},
		{"https://live.vkvideo.ru/" + name64, "", name64},
		{"https://live.vkvideo.ru/" + name65, "", ""},
		{"https://live.vkvideo.ru/Стример", "", ""},
		{"https://live.vkvideo.ru/vexa%20streamer", "", ""},
		{"https://live.vkvideo.ru/", "", ""},
		{"https://LIVE.vkvideo.ru/vexa", "", ""},
		{"https://www.live.vkvideo.ru/vexa", "", ""},
		{"https://liveXvkvideo.ru/vexa", "", ""},
		// Not a link but a name of allowed characters.
		{"live.vkvideo.ru", "", "live.vkvideo.ru"},

		// Bare names.
		{"vexa-streamer", "", "vexa-streamer"},
		{"vexa streamer", "", ""},
		{"vexa\nstreamer", "", ""},
		{"@vexa_streamer", "", ""},
		{name25, name25, name25},
		{name26, "", name26},
		{name64, "", name64},
		{name65, "", ""},
		{"Стример", "", ""},
		{"ＶＥＸＡ", "", ""},
		// The Kelvin sign lower-cases to a Latin k.
		{"\u212Aelvin", "kelvin", ""},
		// Names end up in page addresses and scripts unescaped.
		{"vexa\";alert(1);//", "", ""},
		{"vexa'</script>", "", ""},
		{"vexa\\u0022", "", ""},
		// Names made only of dots are path steps: the page address would leave the channel's path.
		{".", "", ""},
		{"..", "", ""},
		{"...", "", ""},
		{"https://live.vkvideo.ru/../only-chat", "", ""},
		{".vexa.", "", ".vexa."},
	};
}

TEST(ChannelNames, NormalizesWhatUsersPaste)
{
	for (const Case &c : cases()) {
		SCOPED_TRACE("input: \"" + c.input + "\"");
		const QString input = QString::fromUtf8(c.input.data(), static_cast<qsizetype>(c.input.size()));
		EXPECT_EQ(normalize_twitch_channel(input), c.twitch);
		EXPECT_EQ(normalize_vk_channel(input), c.vk);
	}
}

} // namespace
