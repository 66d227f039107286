/*
 * Serves a temporary bare git repository over HTTP and lets a test disturb the answers. Commits
 * and tags are made by running git on the repository, while each request goes through respond(),
 * which asks the hostile answer first, then applies the mode of the requested target, then takes
 * an overriding body or the forge's real answer. The switches are shared between the test and the
 * request handler under one mutex. The repository can be filled before start(), since only
 * listening needs the compiled-in address.
 */
#include "git_server.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr char repository_url[] = VEXA_DATA_REPO_URL;

std::optional<LocalRepositoryAddress> compiled_address()
{
	return parse_local_repository_url(QString::fromUtf8(repository_url));
}

// Empty when the compiled-in address is not a local one. The constructor can still build the forge
// then, and start() is where the problem is thrown.
QString url_path()
{
	const std::optional<LocalRepositoryAddress> address = compiled_address();
	return address ? address->path : QString();
}

// No configuration of the machine or the user leaks into the tests' repository.
constexpr std::pair<const char *, const char *> isolated_git[] = {
	{"GIT_CONFIG_NOSYSTEM", "1"},
	{"GIT_CONFIG_GLOBAL", "/dev/null"},
	{"GIT_AUTHOR_NAME", "Vexa Tests"},
	{"GIT_AUTHOR_EMAIL", "tests@vexa.invalid"},
	{"GIT_COMMITTER_NAME", "Vexa Tests"},
	{"GIT_COMMITTER_EMAIL", "tests@vexa.invalid"},
	{"LC_ALL", "C"},
};

QProcessEnvironment git_environment()
{
	QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
	// These replace variables of the same name inherited from the system environment; the rest,
	// such as PATH, is kept.
	for (const auto &[name, value] : isolated_git)
		environment.insert(name, value);
	return environment;
}

ForgeReply answer(const GitForge &forge, const std::string &method, const std::string &target)
{
	// Only the first '?' splits: "/a.git/info/refs?service=git-upload-pack" gives the path
	// "/a.git/info/refs" and the query "service=git-upload-pack". Without one, substr(0, npos)
	// keeps the whole target as the path.
	const size_t query = target.find('?');
	return forge.answer(QByteArray::fromStdString(method), QString::fromStdString(target.substr(0, query)),
			    query == std::string::npos ? QString() : QString::fromStdString(target.substr(query + 1)));
}

QByteArray error_page()
{
	return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Вход</title></head>\n"
	       "<body><h1>Войдите, чтобы продолжить</h1><p>Страница недоступна без входа.</p></body></html>\n";
}

} // namespace

// The members are built in the order they are declared, so `repository` is set before the forge
// takes it. The HTTP server is created not listening, which keeps respond() from being called
// while the repository does not exist yet.
GitServer::GitServer()
	: repository(root.file("repository.git")),
	  work_tree(root.file("work")),
	  forge(QString::fromStdString(repository), url_path(), git_environment()),
	  http([this](const std::string &request) { return respond(request); }, TestServer::not_listening)
{
	fs::create_directories(fs::u8path(work_tree));
	const QStringList init{"init", "--quiet", "--bare", "--initial-branch=main",
			       QString::fromStdString(repository)};
	if (!run_git(init, git_environment()).succeeded)
		throw std::runtime_error("git init failed (is git installed?)");
}

GitServer::~GitServer()
{
	http.stop();
}

// Both folders are named explicitly, so the result does not depend on the current directory. The
// output is returned as git wrote it, with its final newline; a caller that needs a bare id must
// strip it, as head() does.
std::string GitServer::git(const std::vector<std::string> &arguments, const std::string &input) const
{
	QStringList command{"--git-dir=" + QString::fromStdString(repository),
			    "--work-tree=" + QString::fromStdString(work_tree)};
	std::string joined;
	for (const std::string &argument : arguments) {
		command.push_back(QString::fromStdString(argument));
		joined += " " + argument;
	}
	const GitResult result = run_git(command, git_environment(), QByteArray::fromStdString(input));
	if (!result.succeeded)
		throw std::runtime_error("git" + joined + " failed: " + result.errors.toStdString());
	return result.output.toStdString();
}

void GitServer::tag_many(size_t count)
{
	// One fast-import run writes them all; a git tag for each would take seconds.
	std::string stream;
	for (size_t number = 0; number < count; ++number) {
		// Adding 1000000 and dropping the first digit pads with zeros: 12 becomes "1000012", then
		// "v000012". Names stay distinct for counts up to 1000000.
		const std::string name = "v" + std::to_string(1000000 + number).substr(1);
		const std::string message = "release " + name + "\n";
		// The number after "data" must be the exact byte count of the message, its newline
		// included: "release v000000\n" is 16. Main needs a commit already, because each tag
		// points at its head.
		stream += "tag " + name +
			  "\nfrom refs/heads/main\ntagger Vexa Test <test@vexa.invalid> 1767225600 +0000\n" + "data " +
			  std::to_string(message.size()) + "\n" + message + "\n";
	}
	git({"fast-import", "--quiet"}, stream);
}

// The work tree is kept between calls, so files of earlier commits stay unless overwritten.
// Because empty commits are allowed, the head moves on even when no content changed.
std::string GitServer::commit(const std::map<std::string, std::string> &files, const std::string &message)
{
	for (const auto &[path, content] : files)
		write_whole_file(fs::u8path(work_tree) / fs::u8path(path), content);
	git({"add", "--all"});
	git({"commit", "--quiet", "--allow-empty", "--message", message});
	return head();
}

std::string GitServer::head() const
{
	std::string id = git({"rev-parse", "refs/heads/main"});
	while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
		id.pop_back();
	return id;
}

// Asks the forge directly, past the modes, replaced bodies and hostile answer. It takes no lock,
// so a hostile answer can call it while a request is being handled.
std::string GitServer::advertisement() const
{
	return answer(forge, "GET", target_of(Target::advertisement)).body.toStdString();
}

std::string GitServer::archive() const
{
	const ForgeReply reply = answer(forge, "GET", target_of(Target::archive));
	if (reply.status != 200)
		throw std::runtime_error("git archive failed: " + reply.body.toStdString());
	return reply.body.toStdString();
}

std::string GitServer::address_problem()
{
	if (compiled_address())
		return {};
	return std::string("the module is built for the repository address ") + repository_url +
	       ", not for the local git server of the tests: configure with "
	       "-DVEXA_DATA_REPO_URL=http://127.0.0.1:28631/git/vexa/vexa-data, as scripts/test.sh does";
}

std::string GitServer::target_of(Target target)
{
	const QString path = url_path();
	return (target == Target::advertisement ? reference_advertisement_target(path) : main_archive_target(path))
		.toStdString();
}

void GitServer::start()
{
	const std::string problem = address_problem();
	if (!problem.empty())
		throw std::runtime_error(problem);
	try {
		http.listen(compiled_address()->port);
	} catch (const std::runtime_error &error) {
		throw std::runtime_error(std::string("the git server ") + error.what());
	}
}

void GitServer::stop()
{
	http.stop();
}

void GitServer::set_mode(Target target, Mode mode)
{
	std::lock_guard lock(mutex);
	modes[target] = mode;
}

// An empty string is still a body and is served as such; only nullopt removes the replacement.
void GitServer::set_body(Target target, std::optional<std::string> body)
{
	std::lock_guard lock(mutex);
	if (body)
		body_overrides[target] = std::move(*body);
	else
		body_overrides.erase(target);
}

void GitServer::answer_with(HostileAnswer hostile)
{
	std::lock_guard lock(mutex);
	hostile_answer = std::move(hostile);
}

// The modes are cleared before the waiting answers are woken, so requests that arrive afterwards
// are served normally. Replaced bodies and the hostile answer stay in force. The lock is dropped
// first, as a woken answer takes the same mutex in forge_reply().
void GitServer::release()
{
	{
		std::lock_guard lock(mutex);
		modes.clear();
	}
	http.release();
}

std::vector<std::string> GitServer::requests() const
{
	std::vector<std::string> targets;
	for (const std::string &request : http.requests())
		targets.push_back(request_target(request));
	return targets;
}

// Compares the whole target, query included, and counts requests whatever answer they got.
size_t GitServer::request_count(Target target) const
{
	const std::vector<std::string> targets = requests();
	return static_cast<size_t>(std::count(targets.begin(), targets.end(), target_of(target)));
}

bool GitServer::wait_for_requests(Target target, size_t count, int timeout_ms) const
{
	const std::string wanted = target_of(target);
	return http.wait_for_requests(
		count, [&](const std::string &request) { return request_target(request) == wanted; },
		std::chrono::milliseconds(timeout_ms));
}

Reply GitServer::respond(const std::string &request)
{
	const std::string method = request.substr(0, request.find(' '));
	const std::string target = request_target(request);
	Mode mode = Mode::serve;
	HostileAnswer hostile;
	{
		// The switches are copied and the lock is dropped before anything slow happens. A held
		// request that kept the mutex would block release(), which needs it to clear the modes. A
		// later set_mode() therefore does not change a request already past this point.
		std::lock_guard lock(mutex);
		for (const auto &[kind, kind_mode] : modes)
			if (target == target_of(kind))
				mode = kind_mode;
		hostile = hostile_answer;
	}
	// A hostile reply goes out as it is, without the target's mode; nullopt falls through to the
	// usual path.
	if (hostile)
		if (std::optional<Reply> answer = hostile(target))
			return *answer;
	if (mode == Mode::hold && !http.wait_for_release()) {
		// Stopped while held: nothing is sent, the connection is cut.
		Reply cut;
		cut.hold_head = true;
		return cut;
	}
	// Made only now, so a held answer shows the repository as it is at the release.
	const ForgeReply response =
		mode == Mode::error_page
			? ForgeReply{200, "OK", {"Content-Type: text/html; charset=utf-8"}, error_page()}
			: forge_reply(method, target);
	Reply http_reply;
	http_reply.head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason.toStdString() + "\r\n";
	for (const QByteArray &header : response.headers)
		http_reply.head += header.toStdString() + "\r\n";
	http_reply.body = response.body.toStdString();
	http_reply.head += "Content-Length: " + std::to_string(http_reply.body.size()) + "\r\nConnection: close\r\n";
	if (mode == Mode::slow)
		http_reply.piece = 4096;
	// Content-Length already promises the full body, so the client keeps waiting: of 1000 bytes it
	// gets 500 and then silence.
	if (mode == Mode::stall_mid_body) {
		http_reply.stall_after = http_reply.body.size() / 2;
		http_reply.stall_for = std::chrono::hours(1); // till release() or stop(), as far as a test is concerned
	}
	return http_reply;
}

ForgeReply GitServer::forge_reply(const std::string &method, const std::string &target)
{
	{
		// The lock covers only the search and the copy of the body. It ends before the forge is
		// asked, so running git does not hold up the switches.
		std::lock_guard lock(mutex);
		for (const auto &[kind, body] : body_overrides)
			if (target == target_of(kind))
				return {200,
					"OK",
					{kind == Target::advertisement
						 ? "Content-Type: application/x-git-upload-pack-advertisement"
						 : "Content-Type: application/zip"},
					QByteArray::fromStdString(body)};
	}
	return answer(forge, method, target);
}
