/*
 * Checks what log_message hands to libobs's log handler: the level, and the text with its
 * directives expanded behind "[vexa] ". The fixture installs a handler that formats each message
 * into a shared list, which the test reads back. The list is emptied before each test, and passing
 * a null handler afterwards puts libobs's default one back.
 */
#include "core/log_message.hpp"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Captured {
	int level;
	std::string text;
};

std::vector<Captured> captured;

void capture(int level, const char *format, va_list args, void *)
{
	char text[4096];
	std::vsnprintf(text, sizeof(text), format, args);
	captured.push_back({level, text});
}

class LogMessage : public testing::Test {
protected:
	void SetUp() override
	{
		captured.clear();
		base_set_log_handler(capture, nullptr);
	}
	void TearDown() override { base_set_log_handler(nullptr, nullptr); }
};

TEST_F(LogMessage, ExpandsDirectivesOnceBehindThePrefix)
{
	log_message(LOG_INFO, "база обновлена (%zu байт)", size_t{2048});
	log_message(LOG_WARNING, "база не скачалась: %s", "сервер ответил 404");
	log_message(LOG_ERROR, "есть: %d", 2);
	ASSERT_EQ(captured.size(), 3u);
	EXPECT_EQ(captured[0].level, LOG_INFO);
	EXPECT_EQ(captured[0].text, "[vexa] база обновлена (2048 байт)");
	EXPECT_EQ(captured[1].level, LOG_WARNING);
	EXPECT_EQ(captured[1].text, "[vexa] база не скачалась: сервер ответил 404");
	EXPECT_EQ(captured[2].text, "[vexa] есть: 2");
}

TEST_F(LogMessage, FormatWithoutDirectivesIsKeptAsItIs)
{
	log_message(LOG_INFO, "plain text, no directives");
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].text, "[vexa] plain text, no directives");
}

TEST_F(LogMessage, ArgumentsAreNotReinterpretedAsDirectives)
{
	// The argument itself looks like a format: a second pass over the finished text would look for
	// arguments nobody passed.
	log_message(LOG_INFO, "%s", "50% %s %d");
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].text, "[vexa] 50% %s %d");
}

} // namespace
