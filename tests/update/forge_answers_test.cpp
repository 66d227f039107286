// When the forge's two answers disagree or say too little: real git where git makes the
// answer (a tag named main, a branch main beyond the advertisement's cap, a lagging archive
// cache), a hostile server where it cannot. Every case counts each check's requests over
// several automatic checks (the update timer's, fired by the test) and presses.

#include "git_server.hpp"
#include "host_window.hpp"
#include "served_vexa_test.hpp"
#include "settings_dialog_driver.hpp"
#include "test_server.hpp"
#include "vexa_run.hpp"
#include "zip_bytes.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMetaObject>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

using Target = GitServer::Target;
using Mode = GitServer::Mode;

namespace {

const std::string running = " · обновляю…";
const std::string no_head = "[vexa] ветка не проверилась";
const std::string waiting = "[vexa] автоматические скачивания базы ждут";
const std::string next_try = " · следующая попытка ";
// No commit of these repositories.
const std::string foreign_id = "0123456789abcdef0123456789abcdef01234567";

// The status once the running check's result is in (in either language).
std::string settled(SettingsDialogView &view)
{
	EXPECT_TRUE(wait_until([&] {
		const std::string status = view.status_label->text().toStdString();
		return status.find(running) == std::string::npos && status.find(" · updating…") == std::string::npos;
	}));
	return view.status_label->text().toStdString();
}

// The update timer's tick, as if its 15 minutes had passed.
void fire_update_timer()
{
	for (QTimer *timer : host::window()->findChildren<QTimer *>()) {
		if (timer->interval() == 900000 && timer->isActive())
			ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
	}
}

// Branches that sort before main, made in one step: enough of them put main's packet
// beyond the advertisement's 64 KiB.
void add_branches_before_main(GitServer &server, int count)
{
	const std::string head = server.head();
	std::string commands;
	for (int number = 0; number < count; ++number)
		commands += "create refs/heads/branch-" + std::to_string(10000 + number).substr(1) + " " + head + "\n";
	server.git({"update-ref", "--stdin"}, commands);
	const std::string advertisement = server.advertisement();
	ASSERT_GT(advertisement.find(head + " refs/heads/main\n"), 65536u);
}

std::string gzipped(const std::string &bytes)
{
	QProcess gzip;
	gzip.start("gzip", {"-c", "-n"});
	gzip.write(bytes.data(), static_cast<qint64>(bytes.size()));
	gzip.closeWriteChannel();
	EXPECT_TRUE(gzip.waitForFinished(20000));
	return gzip.readAllStandardOutput().toStdString();
}

// A chunked reply of `body` followed by `trailer_bytes` of trailer lines; `head` is the
// status line and any header lines.
Reply with_trailers(const std::string &head, const std::string &body, size_t trailer_bytes)
{
	Reply answer;
	answer.head = head + "Transfer-Encoding: chunked\r\nConnection: close\r\n";
	std::string trailers;
	for (int number = 0; trailers.size() < trailer_bytes; ++number)
		trailers += "X-Trailer-" + std::to_string(number) + ": " + std::string(90, 't') + "\r\n";
	answer.body = chunks(body, 4096) + "0\r\n" + trailers + "\r\n";
	// Read at once with its head, as a small response is.
	answer.one_write = true;
	return answer;
}

// One check of a run: by the update timer or by a press of the dialog's button, after
// `before` changed the forge.
struct Check {
	enum Trigger { timer, press } trigger = timer;
	std::function<void()> before;
};

class ForgeAnswers : public ServedVexaTest {
protected:
	ForgeAnswers() : ServedVexaTest("/* vexa page */") {}

	// Starts the module (whose first check runs at once) and then runs the checks, each after
	// the one before it was applied; returns the dialog's status after each, the start's first.
	std::vector<std::string> check_with(const std::vector<Check> &steps)
	{
		std::vector<std::string> statuses;
		vexa.start();
		EXPECT_TRUE(with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
			statuses.push_back(settled(view));
			for (const Check &step : steps) {
				if (step.before)
					step.before();
				if (step.trigger == Check::press) {
					view.click_update();
				} else {
					// Every applied result sets the label, so an empty one has not had its result yet.
					view.status_label->clear();
					fire_update_timer();
					EXPECT_TRUE(wait_until([&] { return !view.status_label->text().isEmpty(); }));
				}
				statuses.push_back(settled(view));
			}
		}));
		return statuses;
	}

	// What each check asked for: "A" the advertisement alone, "AZ" the archive too.
	std::vector<std::string> checks() const
	{
		std::vector<std::string> result;
		for (const std::string &target : server.requests()) {
			if (target == GitServer::target_of(Target::archive) && !result.empty())
				result.back() += "Z";
			else if (target == GitServer::target_of(Target::advertisement))
				result.push_back("A");
		}
		return result;
	}
};

// The status's second line after a held-back check, without the time of the next try.
std::string note_of(const std::string &status)
{
	const size_t line = status.find('\n');
	if (line == std::string::npos)
		return {};
	const size_t next = status.find(next_try, line);
	return status.substr(line + 1, next == std::string::npos ? std::string::npos : next - line - 1);
}

std::string pkt(const std::string &payload)
{
	char length[5];
	snprintf(length, sizeof length, "%04zx", payload.size() + 4);
	return length + payload;
}

// An advertisement that names `id` as the head of `branch`.
std::string advertisement_naming(const std::string &id, const std::string &branch = "main")
{
	return pkt("# service=git-upload-pack\n") + "0000" + pkt(id + " refs/heads/" + branch + "\n") + "0000";
}

const std::string flip_one = "1111111111111111111111111111111111111111";
const std::string flip_two = "2222222222222222222222222222222222222222";

// A forge whose answers defeat a pacing of special cases: every automatic check after the
// start's download is held back, whatever varies; a press makes the full check and its
// download counts the same; the log says once that automatic downloads wait.
struct Hostile {
	const char *name;
	// Sets the forge up; the cached database is the repository's one commit.
	std::function<void(GitServer &, std::shared_ptr<std::atomic<int>> requests)> prepare;
	// The held-back check's second line, and the cause the log's line names.
	std::string note;
	std::function<std::string(GitServer &)> logged_cause;
	// Whether each download is one with no head learned (the log says why each time).
	bool head_unknown = false;
	// The cached database, when it is not git's archive of the one commit.
	std::optional<std::string> cached;
};

class ForgeAnswersHostile : public ForgeAnswers, public testing::WithParamInterface<Hostile> {};

TEST_P(ForgeAnswersHostile, AutomaticDownloadsWaitWhateverVaries)
{
	const Hostile &c = GetParam();
	server.start();
	server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	vexa.write_config_file("data.zip", c.cached.value_or(server.archive()));
	vexa.write_config_file("data.head", server.head());
	auto requests = std::make_shared<std::atomic<int>>(0);
	c.prepare(server, requests);
	vexa.write_settings("", "vexa_vk");

	const std::vector<std::string> statuses = check_with({{}, {}, {}, {Check::press, {}}, {}, {}});
	EXPECT_EQ(checks(), (std::vector<std::string>{"AZ", "A", "A", "A", "AZ", "A", "A"}));
	// The first held-back check: what is known, and when the next automatic try is.
	EXPECT_EQ(note_of(statuses[1]), c.note) << statuses[1];
	EXPECT_NE(statuses[1].find(next_try), std::string::npos) << statuses[1];
	// Every line that says why the database is not known current says when the next try is.
	for (const std::string &status : statuses)
		EXPECT_EQ(status.find('\n') == std::string::npos, status.find(next_try) == std::string::npos) << status;

	const std::vector<std::string> lines = host::log_lines_with(waiting);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0], waiting + " (следующее — не раньше чем через 10 мин): " + c.logged_cause(server));
	for (const host::LogLine &line : host::log_lines())
		EXPECT_TRUE(line.text.rfind(waiting, 0) != 0 || line.level == LOG_WARNING) << line.text;
	EXPECT_EQ(host::log_lines_with(no_head).size(), c.head_unknown ? 2u : 0u);
}

std::function<std::string(GitServer &)> says(const std::string &cause)
{
	return [cause](GitServer &) {
		return cause;
	};
}

// The log's cause when the archive names `archive_commit` and main is the server's head.
std::string other_commit(GitServer &server, const std::string &archive_commit)
{
	return "архив (" + archive_commit.substr(0, 12) + ") не совпадает с веткой main (" +
	       server.head().substr(0, 12) + ")";
}

// A reply that answers 502 and 503 in turn.
Reply bad_gateway_or_unavailable(std::atomic<int> &requests)
{
	const int status = requests++ % 2 == 0 ? 502 : 503;
	return reply(status, "<html>" + std::to_string(status) + "</html>", "Content-Type: text/html\r\n");
}

// An archive reply of 17 MiB in chunks of 1 MiB, refused once 16 MiB came.
Reply oversized_chunked_archive()
{
	Reply answer;
	answer.head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nTransfer-Encoding: chunked\r\n";
	answer.body = "100000\r\n" + std::string(1 << 20, 'P') + "\r\n";
	answer.repeat = 17;
	answer.end = "0\r\n\r\n";
	return answer;
}

std::optional<Reply> only_for(Target target, const std::string &asked, std::function<Reply()> make)
{
	if (asked != GitServer::target_of(target))
		return std::nullopt;
	return make();
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgeAnswersHostile,
			 testing::
				 Values(Hostile{"AdvertisementAnswers502And503InTurn",
						[](GitServer &server, std::shared_ptr<std::atomic<int>> requests) {
							server.answer_with([requests](const std::string &target) {
								return only_for(Target::advertisement, target, [&] {
									return bad_gateway_or_unavailable(*requests);
								});
							});
						},
						// The held-back check's own lookup: the second answer.
						"Ветка main не проверилась: сервер ответил 503",
						says("ветка не проверилась: сервер ответил 502"), true},
					Hostile{"LoginPageWithANonce",
						[](GitServer &server, std::shared_ptr<std::atomic<int>> requests) {
							server.answer_with([requests](const std::string &target) {
								return only_for(Target::advertisement, target, [&] {
									return reply(
										200,
										"<html><form><input name=nonce value=" +
											std::to_string(1000003 *
												       ++*requests) +
											"></form></html>",
										"Content-Type: text/html\r\n");
								});
							});
						},
						"Ветка main не проверилась: в ответе сервера нет ветки main",
						says("ветка не проверилась: в ответе сервера нет ветки main"), true},
					Hostile{"HeadsFlipAndTheArchiveNamesAThirdCommit",
						[](GitServer &server, std::shared_ptr<std::atomic<int>> requests) {
							server.answer_with([requests](const std::string &target) {
								return only_for(Target::advertisement, target, [&] {
									return reply(200, advertisement_naming(
												  ++*requests % 2
													  ? flip_one
													  : flip_two));
								});
							});
							server.set_body(Target::archive,
									stored_zip("{}", foreign_id, "emotes.json"));
						},
						"Архив отстаёт от ветки main",
						says("архив (" + foreign_id.substr(0, 12) +
						     ") не совпадает с веткой main (" + flip_one.substr(0, 12) + ")")},
					// The archive names no commit and never changes, so the worker finds the loaded
					// database again; main flips between two heads the archive is not.
					Hostile{"HeadsFlipAndTheArchiveIsTheLoadedOne",
						[](GitServer &server, std::shared_ptr<std::atomic<int>> requests) {
							server.answer_with([requests](const std::string &target) {
								return only_for(Target::advertisement, target, [&] {
									return reply(200, advertisement_naming(
												  ++*requests % 3 == 1
													  ? flip_one
													  : flip_two));
								});
							});
							server.set_body(Target::archive,
									stored_zip("{}", "", "emotes.json"));
						},
						"Архив отстаёт от ветки main",
						says("архив принёс ту же базу, хотя ветка main — " +
						     flip_one.substr(0, 12)),
						false, stored_zip("{}", "", "emotes.json")},
					Hostile{"NoMainWhileAnotherBranchMoves",
						[](GitServer &server, std::shared_ptr<std::atomic<int>> requests) {
							server.answer_with([requests](const std::string &target) {
								return only_for(Target::advertisement, target, [&] {
									const std::string id =
										std::to_string(++*requests);
									return reply(200,
										     advertisement_naming(
											     std::string(40 - id.size(),
													 'e') +
												     id,
											     "develop"));
								});
							});
						},
						"Ветка main не проверилась: в ответе сервера нет ветки main",
						says("ветка не проверилась: в ответе сервера нет ветки main"), true},
					Hostile{"ArchiveOver16MiBInChunks",
						[](GitServer &server, std::shared_ptr<std::atomic<int>>) {
							server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
							server.answer_with([](const std::string &target) {
								return only_for(Target::archive, target,
										oversized_chunked_archive);
							});
						},
						"Последняя попытка не удалась: слишком большой ответ",
						says("база не скачалась: слишком большой ответ")},
					Hostile{"ArchiveCutAt15MiB",
						[](GitServer &server, std::shared_ptr<std::atomic<int>>) {
							server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
							server.answer_with([](const std::string &target) {
								return only_for(Target::archive, target, [] {
									Reply answer;
									answer.head =
										"HTTP/1.1 200 OK\r\nContent-Length: 16000000\r\n";
									answer.body = "PK" + std::string(15 << 20, 'k');
									return answer;
								});
							});
						},
						"Последняя попытка не удалась: обрыв при скачивании (код 18)",
						says("база не скачалась: обрыв при скачивании (код 18)")},
					Hostile{"PageInPlaceOfTheArchive",
						[](GitServer &server, std::shared_ptr<std::atomic<int>>) {
							server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
							server.set_mode(Target::archive, Mode::error_page);
						},
						"Последняя попытка не удалась: вместо архива пришло что-то другое",
						says("база не скачалась: вместо архива пришло что-то другое")},
					// No head to learn, and an archive of new bytes at every request: each would count as
					// new data, and go to both pages.
					Hostile{"NewArchiveBytesAtEveryRequestWithoutAHead",
						[](GitServer &server, std::shared_ptr<std::atomic<int>> requests) {
							server.answer_with([requests](const std::string &target)
										   -> std::optional<Reply> {
								if (target ==
								    GitServer::target_of(Target::advertisement))
									return reply(503);
								return only_for(Target::archive, target, [&] {
									return reply(
										200,
										stored_zip(noise(
											4096, static_cast<unsigned>(
												      ++*requests))));
								});
							});
						},
						"Ветка main не проверилась: сервер ответил 503",
						says("ветка не проверилась: сервер ответил 503"), true},
					// An advertisement that ends without main's packet and without its closing
					// flush: HEAD's claim to point at main does not make its id main's.
					Hostile{"NoMainAndNoClosingFlush",
						[](GitServer &server, std::shared_ptr<std::atomic<int>>) {
							using namespace std::string_literals;
							server.set_body(
								Target::advertisement,
								pkt("# service=git-upload-pack\n") + "0000" +
									pkt(foreign_id +
									    " HEAD\0symref=HEAD:refs/heads/main\n"s) +
									pkt(foreign_id + " refs/heads/dev\n"));
						},
						"Ветка main не проверилась: в ответе сервера нет ветки main",
						says("ветка не проверилась: в ответе сервера нет ветки main"), true},
					// git resolves the name main as refs/tags/main before refs/heads/main, so a forge's
					// archive of "main" is the tag's commit while the branch moves on.
					Hostile{"TagNamedMain",
						[](GitServer &server, std::shared_ptr<std::atomic<int>>) {
							server.git({"tag", "main", server.head()});
							server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
						},
						"Архив отстаёт от ветки main",
						[](GitServer &server) {
							return other_commit(server,
									    server.git({"rev-parse", "refs/tags/main"})
										    .substr(0, 40));
						}},
					Hostile{"CommentNamingAnotherCommit",
						[](GitServer &server, std::shared_ptr<std::atomic<int>>) {
							server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
							server.set_body(Target::archive,
									stored_zip("{}", foreign_id, "emotes.json"));
						},
						"Архив отстаёт от ветки main",
						[](GitServer &server) {
							return other_commit(server, foreign_id);
						}}),
			 [](const testing::TestParamInfo<Hostile> &info) { return info.param.name; });

// A cache in front of real git that serves main's previous archive: the start's download
// and a press both bring it; automatic checks then wait, also once the cache caught up,
// until a press brings main's head, which ends the wait: the next commit comes at once.
TEST_F(ForgeAnswers, LaggingArchiveCacheHealsAtThePressThatBringsTheHead)
{
	server.start();
	server.commit({{"emotes.json", "{}"}});
	const std::string old_head = server.head();
	const std::string old_archive = server.archive();
	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	server.set_body(Target::archive, old_archive);
	vexa.write_settings("", "vexa_vk");

	std::string newest;
	const std::vector<std::string> statuses = check_with({
		{Check::press, {}},
		{},
		{Check::timer,
		 [&] {
			 server.set_body(Target::archive, std::nullopt);
		 }},
		{Check::press, {}},
		{Check::timer,
		 [&] {
			 newest = server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
		 }},
		{},
	});
	EXPECT_EQ(checks(), (std::vector<std::string>{"AZ", "AZ", "A", "A", "AZ", "AZ", "A"}));
	EXPECT_EQ(note_of(statuses[1]), "Архив отстаёт от ветки main");
	EXPECT_EQ(note_of(statuses[3]), "Архив отстаёт от ветки main");
	EXPECT_EQ(statuses[4].find('\n'), std::string::npos) << statuses[4];
	EXPECT_EQ(statuses[4].rfind("База смайлов: ", 0), 0u) << statuses[4];
	EXPECT_NE(statuses[4].find(", проверена "), std::string::npos) << statuses[4];
	EXPECT_EQ(statuses[6].find('\n'), std::string::npos) << statuses[6];
	EXPECT_EQ(vexa.read_config_file("data.head"), newest);
	EXPECT_EQ(host::log_lines_with(waiting),
		  std::vector<std::string>{waiting + " (следующее — не раньше чем через 25 мин): архив (" +
					   old_head.substr(0, 12) + ") не совпадает с веткой main (" +
					   head.substr(0, 12) + ")"});
	EXPECT_EQ(host::log_lines_with("[vexa] база обновлена").size(), 3u);
}

// main flips between two commits, each with its own archive (two mirrors, one stale): each
// download brings the head advertised, but going back to a head this run loaded before
// ends no wait, so the flips cost no download at every check.
TEST_F(ForgeAnswers, MainFlippingBetweenTwoCommitsIsPacedToo)
{
	server.start();
	const std::string old_head = server.commit({{"emotes.json", "{}"}});
	const std::string old_archive = server.archive();
	vexa.write_config_file("data.zip", old_archive);
	vexa.write_config_file("data.head", old_head);
	const std::string new_head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	const std::string new_archive = server.archive();
	auto advertised_new = std::make_shared<std::atomic<bool>>(false);
	server.answer_with([=](const std::string &target) -> std::optional<Reply> {
		if (target == GitServer::target_of(Target::advertisement)) {
			*advertised_new = !*advertised_new;
			return reply(200, advertisement_naming(*advertised_new ? new_head : old_head));
		}
		return only_for(Target::archive, target,
				[&] { return reply(200, *advertised_new ? new_archive : old_archive); });
	});
	vexa.write_settings("", "vexa_vk");

	const std::vector<std::string> statuses = check_with({{}, {}, {}, {Check::press, {}}, {}});
	EXPECT_EQ(checks(), (std::vector<std::string>{"AZ", "AZ", "A", "A", "AZ", "A"}));
	// The database is the head advertised each time it came; the check after is held back.
	EXPECT_EQ(statuses[1].find('\n'), std::string::npos) << statuses[1];
	EXPECT_EQ(note_of(statuses[2]), "Ветка main вернулась к прежнему коммиту") << statuses[2];
	EXPECT_NE(statuses[2].find(next_try), std::string::npos) << statuses[2];
	EXPECT_EQ(host::log_lines_with(waiting),
		  std::vector<std::string>{waiting +
					   " (следующее — не раньше чем через 10 мин): ветка main вернулась к коммиту, "
					   "уже загруженному раньше (" +
					   old_head.substr(0, 12) + ")"});
	EXPECT_EQ(host::log_lines_with("[vexa] база обновлена").size(), 3u);
}

// A forge that answers consistently: every new head is downloaded by the next automatic
// check, and nothing else is.
TEST_F(ForgeAnswers, NewHeadsOfAConsistentForgeAreNeverHeldBack)
{
	server.start();
	server.commit({{"emotes.json", "{}"}});
	vexa.write_settings("", "vexa_vk");

	const auto commit = [this](int kappa) {
		return [this, kappa] {
			server.commit({{"emotes.json", "{\"Kappa\": " + std::to_string(kappa) + "}"}});
		};
	};
	const std::vector<std::string> statuses =
		check_with({{}, {Check::timer, commit(1)}, {}, {Check::timer, commit(2)}, {Check::timer, commit(3)}});
	EXPECT_EQ(checks(), (std::vector<std::string>{"AZ", "A", "AZ", "A", "AZ", "AZ"}));
	for (const std::string &status : statuses)
		EXPECT_EQ(status.find('\n'), std::string::npos) << status;
	EXPECT_EQ(vexa.read_config_file("data.head"), server.head());
	EXPECT_TRUE(host::log_lines_with(waiting).empty());
}

// The held-back check's status in English, for each kind of line.
TEST_F(ForgeAnswers, HeldBackStatusInEnglish)
{
	server.start();
	server.commit({{"emotes.json", "{}"}});
	server.set_body(Target::archive, server.archive());
	server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	vexa.write_settings("", "vexa_vk");
	vexa.locale = "en-US";

	const std::vector<std::string> statuses = check_with({
		{},
		{Check::timer,
		 [&] {
			 server.set_mode(Target::advertisement, Mode::error_page);
		 }},
		{Check::timer,
		 [&] {
			 server.set_mode(Target::advertisement, Mode::serve);
			 server.set_body(Target::archive, std::nullopt);
			 server.set_mode(Target::archive, Mode::error_page);
		 }},
		{Check::press, {}},
	});
	EXPECT_EQ(checks(), (std::vector<std::string>{"AZ", "A", "A", "A", "AZ"}));
	const std::string next_try_english = " · next try ";
	const auto note = [&](const std::string &status) {
		const size_t line = status.find('\n');
		const size_t next = status.find(next_try_english);
		EXPECT_NE(next, std::string::npos) << status;
		return line == std::string::npos ? std::string() : status.substr(line + 1, next - line - 1);
	};
	EXPECT_EQ(note(statuses[1]), "The archive lags behind branch main");
	EXPECT_EQ(note(statuses[2]), "Branch main could not be checked: the server's answer names no branch main");
	// Held back with the head learned again: why the downloads wait.
	EXPECT_EQ(note(statuses[3]), "The archive lags behind branch main");
	EXPECT_EQ(note(statuses[4]), "The last attempt failed: something other than an archive came");
	// The first line keeps the cached database's check time: not one of these checks found it current.
	EXPECT_EQ(statuses[4].rfind("Emote database: ", 0), 0u) << statuses[4];
}

// Advertisements that give main's head even though main's own packet is not where the
// reading ends: the second check downloads nothing.
struct HeadFound {
	const char *name;
	std::function<void(GitServer &)> prepare;
};

class ForgeAnswersHead : public ForgeAnswers, public testing::WithParamInterface<HeadFound> {};

TEST_P(ForgeAnswersHead, SecondCheckDownloadsNothing)
{
	server.start();
	server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	GetParam().prepare(server);
	vexa.write_settings("", "vexa_vk");

	check_with({{}, {}});
	EXPECT_EQ(checks(), (std::vector<std::string>{"AZ", "A", "A"}));
	EXPECT_EQ(vexa.read_config_file("data.head"), server.head());
	EXPECT_TRUE(host::log_lines_with(no_head).empty()) << host::log_lines_with(no_head)[0];
}

INSTANTIATE_TEST_SUITE_P(
	Cases, ForgeAnswersHead,
	testing::Values(
		// main's packet lies past the cap; HEAD points at main, so its id is main's.
		HeadFound{"ManyBranchesBeforeMain",
			  [](GitServer &server) {
				  add_branches_before_main(server, 1300);
			  }},
		// Real git's advertisement with some 955 branches and 300 tags, main's packet
		// ending just below the cap in a piece that crosses it, HEAD pointing elsewhere:
		// only main's own packet names the head.
		HeadFound{"MainsPacketInAPieceAcrossTheCap",
			  [](GitServer &server) {
				  const std::string head = server.head();
				  server.tag_many(300);
				  server.git({"symbolic-ref", "HEAD", "refs/heads/branch-0000"});
				  const auto main_end = [&] {
					  return server.advertisement().find(head + " refs/heads/main\n") + 57;
				  };
				  std::string commands = "create refs/heads/branch-0000 " + head + "\n";
				  server.git({"update-ref", "--stdin"}, commands);
				  // Each branch-NNNN adds a packet of 68 bytes.
				  const size_t more = (65536 - main_end()) / 68;
				  commands.clear();
				  for (size_t number = 1; number <= more; ++number)
					  commands += "create refs/heads/branch-" +
						      std::to_string(10000 + number).substr(1) + " " + head + "\n";
				  server.git({"update-ref", "--stdin"}, commands);
				  ASSERT_GT(main_end(), 65536u - 68);
				  ASSERT_LE(main_end(), 65536u);
				  server.answer_with([&server](const std::string &target) -> std::optional<Reply> {
					  if (target != GitServer::target_of(Target::advertisement))
						  return std::nullopt;
					  Reply pieces = reply(200, server.advertisement());
					  pieces.piece = 40000;
					  return pieces;
				  });
			  }},
		// HEAD's packet names another id than main's own packet: main's own wins.
		HeadFound{"MainsOwnPacketWinsOverHead",
			  [](GitServer &server) {
				  using namespace std::string_literals;
				  server.set_body(Target::advertisement,
						  pkt("# service=git-upload-pack\n") + "0000" +
							  pkt(foreign_id + " HEAD\0symref=HEAD:refs/heads/main\n"s) +
							  pkt(server.head() + " refs/heads/main\n") + "0000");
			  }}),
	[](const testing::TestParamInfo<HeadFound> &info) { return info.param.name; });

// Trailer lines on both sides of a redirect, each response within its budget of 8 KiB
// but not the two together: the archive is taken.
TEST_F(ForgeAnswers, TrailersAroundARedirectCountPerResponse)
{
	server.start();
	server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	const std::string archive = server.archive();
	server.answer_with([&](const std::string &target) -> std::optional<Reply> {
		if (target == GitServer::target_of(Target::archive))
			return with_trailers("HTTP/1.1 302 Found\r\nLocation: /moved.zip\r\n", "moved", 6000);
		if (target == "/moved.zip")
			return with_trailers("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n", archive, 4000);
		return std::nullopt;
	});
	vexa.write_settings("", "vexa_vk");

	check_with({{}});
	EXPECT_EQ(checks(), (std::vector<std::string>{"AZ", "A"}));
	EXPECT_EQ(host::log_lines_with("[vexa] база"),
		  std::vector<std::string>{"[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)"});
	EXPECT_EQ(vexa.read_config_file("data.head"), server.head());
}

// An advertisement in a content coding nobody asked for is no advertisement to read, and
// neither is one whose coding is folded onto a second line ("identity", then " gzip"):
// the log says the answer broke the protocol, not that it names no branch main (at the
// start's download and at a press's, which no wait holds back).
struct CodedAdvertisement {
	const char *name;
	const char *codings; // header lines
	const char *failure; // in the log
};

class ForgeAnswersCoded : public ForgeAnswers, public testing::WithParamInterface<CodedAdvertisement> {};

TEST_P(ForgeAnswersCoded, AdvertisementIsAProtocolFailure)
{
	server.start();
	server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	server.answer_with([this](const std::string &target) -> std::optional<Reply> {
		if (target != GitServer::target_of(Target::advertisement))
			return std::nullopt;
		return reply(200, gzipped(server.advertisement()),
			     "Content-Type: application/x-git-upload-pack-advertisement\r\n" +
				     std::string(GetParam().codings));
	});
	vexa.write_settings("", "vexa_vk");

	check_with({{Check::press, {}}});
	EXPECT_EQ(checks(), (std::vector<std::string>{"AZ", "AZ"}));
	EXPECT_EQ(host::log_lines_with(no_head), std::vector<std::string>(2, no_head + ": " + GetParam().failure));
}

INSTANTIATE_TEST_SUITE_P(
	Cases, ForgeAnswersCoded,
	testing::Values(
		CodedAdvertisement{"Gzip", "Content-Encoding: gzip\r\n",
				   "ответ сервера не по протоколу (код 61) — a content coding not asked for: gzip"},
		CodedAdvertisement{"GzipFoldedOntoASecondLine", "Content-Encoding: identity\r\n  gzip\r\n",
				   "ответ сервера не по протоколу: заголовок разбит на строки (код 8) — a header "
				   "line folded onto the next (obsolete line folding)"}),
	[](const testing::TestParamInfo<CodedAdvertisement> &info) { return info.param.name; });

} // namespace
