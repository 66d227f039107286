// The interface texts' files against the code: every key the module's sources use is in
// both data/locale/ files, neither file holds a key nothing uses, and every failure
// reason has its key.

#include "temp_folder.hpp"
#include "update/failure_reasons.hpp"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path tree = fs::u8path(VEXA_SOURCE_DIR);

// Key and value of each line, as libobs reads them: "Key="Value"", comments start with ';'.
std::map<std::string, std::string> read_locale(const std::string &name)
{
	std::map<std::string, std::string> texts;
	const QString text = QString::fromStdString(read_whole_file(tree / "data" / "locale" / name));
	const QRegularExpression line(QStringLiteral("^([^;#=\\s][^=]*)=\"(.*)\"$"));
	for (const QString &row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
		if (row.startsWith(QLatin1Char(';')))
			continue;
		const QRegularExpressionMatch match = line.match(row);
		EXPECT_TRUE(match.hasMatch()) << name << ": " << row.toStdString();
		const std::string key = match.captured(1).toStdString();
		EXPECT_EQ(texts.count(key), 0u) << name << " repeats " << key;
		texts[key] = match.captured(2).toStdString();
	}
	return texts;
}

// Every "Vexa.…" literal in the module's sources is a key.
std::set<std::string> keys_in_sources()
{
	std::set<std::string> keys;
	const QRegularExpression literal(QStringLiteral("\"(Vexa(?:\\.[A-Za-z0-9]+)+)\""));
	for (const fs::directory_entry &entry : fs::recursive_directory_iterator(tree / "src")) {
		const std::string extension = entry.path().extension().string();
		if (extension != ".cpp" && extension != ".hpp")
			continue;
		const QString source = QString::fromStdString(read_whole_file(entry.path()));
		for (auto it = literal.globalMatch(source); it.hasNext();)
			keys.insert(it.next().captured(1).toStdString());
	}
	return keys;
}

std::set<std::string> keys_of(const std::map<std::string, std::string> &texts)
{
	std::set<std::string> keys;
	for (const auto &[key, text] : texts)
		keys.insert(key);
	return keys;
}

// The %1, %2… a text holds.
std::set<std::string> placeholders(const std::string &text)
{
	std::set<std::string> found;
	const QRegularExpression placeholder(QStringLiteral("%[0-9]+"));
	for (auto it = placeholder.globalMatch(QString::fromStdString(text)); it.hasNext();)
		found.insert(it.next().captured(0).toStdString());
	return found;
}

TEST(LocaleFiles, HoldExactlyTheKeysTheCodeUses)
{
	const std::set<std::string> used = keys_in_sources();
	ASSERT_GE(used.size(), 20u) << "the sources' keys were not found";
	for (const char *name : {"en-US.ini", "ru-RU.ini"}) {
		SCOPED_TRACE(name);
		const std::map<std::string, std::string> texts = read_locale(name);
		EXPECT_EQ(keys_of(texts), used);
		for (const auto &[key, text] : texts)
			EXPECT_FALSE(text.empty()) << key;
	}
}

TEST(LocaleFiles, TranslationsFillInTheSameParts)
{
	const std::map<std::string, std::string> english = read_locale("en-US.ini");
	for (const auto &[key, text] : read_locale("ru-RU.ini"))
		if (english.count(key)) {
			EXPECT_EQ(placeholders(text), placeholders(english.at(key))) << key;
		}
}

// A reason added to the header without its key would reach the dialog untranslated.
TEST(LocaleFiles, EveryFailureReasonHasItsKey)
{
	std::set<std::string> keyed;
	for (const failure_reason::KeyedReason &entry : failure_reason::keyed_reasons)
		keyed.insert(entry.reason);

	std::set<std::string> declared;
	const QString header = QString::fromStdString(read_whole_file(tree / "src" / "update" / "failure_reasons.hpp"));
	const QRegularExpression constant(QStringLiteral("constexpr char \\w+\\[\\] = \"([^\"]*)\""));
	for (auto it = constant.globalMatch(header); it.hasNext();) {
		const std::string text = it.next().captured(1).toStdString();
		if (text.rfind("Vexa.", 0) != 0)
			declared.insert(text);
	}
	EXPECT_GE(declared.size(), 9u);
	EXPECT_EQ(keyed, declared);
}

} // namespace
