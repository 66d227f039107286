// When the forge's two answers disagree or say too little: real git where git makes the
// answer (a tag named main, a branch main beyond the advertisement's cap), a hostile
// server where it cannot. Every case counts the downloads over several checks.

#include "git_server.hpp"
#include "served_vexa_test.hpp"
#include "settings_dialog_driver.hpp"
#include "test_server.hpp"
#include "vexa_run.hpp"
#include "zip_bytes.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>

#include <functional>

using Target = GitServer::Target;
using Mode = GitServer::Mode;

namespace {

const std::string running = " · обновляю…";
const std::string no_head = "[vexa] ветка не проверилась";
const std::string mismatch = "[vexa] коммит архива";
// No commit of these repositories.
const std::string foreign_id = "0123456789abcdef0123456789abcdef01234567";

// The status once the running check's result is in.
std::string settled(SettingsDialogView &view)
{
	EXPECT_TRUE(
		wait_until([&] { return view.status_label->text().toStdString().find(running) == std::string::npos; }));
	return view.status_label->text().toStdString();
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

class ForgeAnswers : public ServedVexaTest {
protected:
	ForgeAnswers() : ServedVexaTest("/* vexa page */") {}

	// Starts the module (whose first check runs at once) and then runs one more check per
	// step, each after the one before it was applied.
	void check_with(const std::vector<std::function<void()>> &steps)
	{
		vexa.start();
		ASSERT_TRUE(with_settings_dialog(vexa.tools_action(), [&](SettingsDialogView &view) {
			settled(view);
			for (const std::function<void()> &step : steps) {
				if (step)
					step();
				view.click_update();
				const std::string status = settled(view);
				EXPECT_EQ(status.find('\n'), std::string::npos) << status;
			}
		}));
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

// The archive names a commit other than the advertised head, and keeps doing so: it is
// fetched once more at the next check (a cache a few seconds behind heals so), then not
// until the head moves, and the log says why once.
struct OtherCommit {
	const char *name;
	// Makes main's head and an archive that names another commit; returns that commit.
	std::function<std::string(GitServer &)> prepare;
};

class ForgeAnswersOtherCommit : public ForgeAnswers, public testing::WithParamInterface<OtherCommit> {};

TEST_P(ForgeAnswersOtherCommit, ArchiveIsFetchedTwicePerAdvertisedHead)
{
	server.start();
	const std::string archive_commit = GetParam().prepare(server);
	const std::string head = server.head();
	ASSERT_NE(archive_commit, head);
	vexa.write_settings("", "vexa_vk");

	std::string moved;
	check_with({{}, {}, {}, [&] { moved = server.commit({{"emotes.json", "{\"Kappa\": 3}"}}); }, {}});
	EXPECT_EQ(checks(), (std::vector<std::string>{"AZ", "AZ", "A", "A", "AZ", "AZ"}));
	// data.head names the archive on disk, as ever.
	EXPECT_EQ(vexa.read_config_file("data.head"), archive_commit);
	const std::string warning = "[vexa] коммит архива (" + archive_commit.substr(0, 12) +
				    ") не совпадает с веткой main (%s): до её следующего коммита архив больше не "
				    "скачивается";
	const auto for_head = [&](const std::string &id) {
		return std::string(warning).replace(warning.find("%s"), 2, id.substr(0, 12));
	};
	EXPECT_EQ(host::log_lines_with(mismatch), (std::vector<std::string>{for_head(head), for_head(moved)}));
	const std::vector<host::LogLine> lines = host::log_lines();
	for (const host::LogLine &line : lines)
		EXPECT_TRUE(line.text.rfind(mismatch, 0) != 0 || line.level == LOG_WARNING) << line.text;
	EXPECT_TRUE(host::log_lines_with(no_head).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgeAnswersOtherCommit,
			 testing::Values(
				 // git resolves the name main as refs/tags/main before refs/heads/main, so a
				 // forge's archive of "main" is the tag's commit while the branch moves on.
				 OtherCommit{"TagNamedMain",
					     [](GitServer &server) {
						     const std::string tagged = server.commit({{"emotes.json", "{}"}});
						     server.git({"tag", "main", tagged});
						     server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
						     return tagged;
					     }},
				 OtherCommit{"CommentNamingAnotherCommit",
					     [](GitServer &server) {
						     server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
						     server.set_body(Target::archive,
								     stored_zip("{}", foreign_id, "emotes.json"));
						     return foreign_id;
					     }}),
			 [](const testing::TestParamInfo<OtherCommit> &info) { return info.param.name; });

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

std::string pkt(const std::string &payload)
{
	char length[5];
	snprintf(length, sizeof length, "%04zx", payload.size() + 4);
	return length + payload;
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

// No head can be learned at all and the archive brings back the database already loaded:
// it is not fetched at every check, only once the answer changes or a head is learned.
struct NoHead {
	const char *name;
	std::function<void(GitServer &)> prepare;
	// Changes the advertisement's answer, still without a head; none: no such step.
	std::function<void(GitServer &)> change;
	// main moves on and the advertisement names it again.
	std::function<void(GitServer &)> learn;
	const char *reason; // of the head-lines
};

class ForgeAnswersNoHead : public ForgeAnswers, public testing::WithParamInterface<NoHead> {};

TEST_P(ForgeAnswersNoHead, SameArchiveIsNotFetchedAtEveryCheck)
{
	const NoHead &c = GetParam();
	server.start();
	server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	vexa.write_config_file("data.zip", server.archive());
	vexa.write_config_file("data.head", server.head());
	c.prepare(server);
	vexa.write_settings("", "vexa_vk");

	std::vector<std::function<void()>> steps{{}, {}};
	std::vector<std::string> expected{"AZ", "A", "A"};
	if (c.change) {
		steps.insert(steps.end(), {[&] { c.change(server); }, {}});
		expected.insert(expected.end(), {"AZ", "A"});
	}
	steps.push_back([&] { c.learn(server); });
	expected.push_back("AZ");
	check_with(steps);
	EXPECT_EQ(checks(), expected);
	EXPECT_EQ(vexa.read_config_file("data.head"), server.head());
	const std::vector<std::string> head_lines = host::log_lines_with(no_head);
	ASSERT_EQ(head_lines.size(), expected.size() - 1);
	for (const std::string &line : head_lines)
		EXPECT_EQ(line.rfind(no_head + ": " + c.reason, 0), 0u) << line;
	EXPECT_EQ(host::log_lines_with("[vexa] база обновлена").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
	Cases, ForgeAnswersNoHead,
	testing::Values(
		// HEAD points elsewhere, and main's packet lies past the cap.
		NoHead{"ManyBranchesAndHeadElsewhere",
		       [](GitServer &server) {
			       add_branches_before_main(server, 1300);
			       server.git({"symbolic-ref", "HEAD", "refs/heads/branch-0000"});
		       },
		       nullptr,
		       [](GitServer &server) {
			       server.git({"symbolic-ref", "HEAD", "refs/heads/main"});
			       server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
		       },
		       "слишком большой ответ"},
		// A login page in the advertisement's place, which then changes.
		NoHead{"LoginPage", [](GitServer &server) { server.set_mode(Target::advertisement, Mode::error_page); },
		       [](GitServer &server) {
			       server.set_mode(Target::advertisement, Mode::serve);
			       server.set_body(Target::advertisement, "<html><body>Войдите ещё раз</body></html>");
		       },
		       [](GitServer &server) {
			       server.set_body(Target::advertisement, std::nullopt);
			       server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
		       },
		       "в ответе сервера нет ветки main"},
		// An advertisement that ends without main's packet and without its closing flush:
		// HEAD's claim to point at main does not make its id main's.
		NoHead{"NoMainAndNoClosingFlush",
		       [](GitServer &server) {
			       using namespace std::string_literals;
			       server.set_body(Target::advertisement,
					       pkt("# service=git-upload-pack\n") + "0000" +
						       pkt(foreign_id + " HEAD\0symref=HEAD:refs/heads/main\n"s) +
						       pkt(foreign_id + " refs/heads/dev\n"));
		       },
		       nullptr,
		       [](GitServer &server) {
			       server.set_body(Target::advertisement, std::nullopt);
			       server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
		       },
		       "в ответе сервера нет ветки main"}),
	[](const testing::TestParamInfo<NoHead> &info) { return info.param.name; });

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
// the log says the answer broke the protocol, not that it names no branch main.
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

	check_with({{}});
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
