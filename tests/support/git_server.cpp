#include "git_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr char repository_url[] = VEXA_DATA_REPO_URL;
constexpr char local_host[] = "127.0.0.1";

struct Address {
	std::string host;
	int port = 80;
	std::string path;
};

Address address_of(const std::string &url)
{
	Address address;
	const size_t scheme_end = url.find("://");
	const size_t authority_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
	const size_t path_start = std::min(url.find('/', authority_start), url.size());
	const std::string authority = url.substr(authority_start, path_start - authority_start);
	address.path = url.substr(path_start);
	const size_t colon = authority.rfind(':');
	address.host = authority.substr(0, colon);
	if (colon != std::string::npos) {
		try {
			address.port = std::stoi(authority.substr(colon + 1));
		} catch (const std::exception &) {
			address.port = -1;
		}
	}
	return address;
}

std::string problem_with(const Address &address)
{
	const std::string url = repository_url;
	if (url.rfind("http://", 0) == 0 && address.host == local_host && address.port > 0 && address.port < 65536 &&
	    address.path.size() > 1)
		return {};
	return "the module is built for the repository address " + url +
	       ", not for the local git server of the tests: configure with "
	       "-DVEXA_DATA_REPO_URL=http://127.0.0.1:28631/git/vexa/vexa-data, as scripts/test.sh does";
}

struct ProcessResult {
	int status = -1;
	std::string output;
};

// Runs a program with extra environment entries and collects its standard output.
// Descriptors are opened close-on-exec: connection threads spawn at the same time.
ProcessResult run_process(const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
{
	ProcessResult result;
	std::vector<std::string> entries = environment;
	for (char **entry = environ; *entry; ++entry) {
		const std::string existing = *entry;
		const std::string name = existing.substr(0, existing.find('='));
		const bool overridden =
			std::any_of(environment.begin(), environment.end(), [&](const std::string &own) {
				return own.compare(0, name.size() + 1, name + "=") == 0;
			});
		if (!overridden)
			entries.push_back(existing);
	}
	std::vector<char *> argv;
	for (const std::string &argument : arguments)
		argv.push_back(const_cast<char *>(argument.c_str()));
	argv.push_back(nullptr);
	std::vector<char *> envp;
	for (std::string &entry : entries)
		envp.push_back(entry.data());
	envp.push_back(nullptr);

	int output[2];
	if (pipe2(output, O_CLOEXEC) != 0)
		return result;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
	posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
	pid_t child = -1;
	const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	close(output[1]);
	if (spawned != 0) {
		close(output[0]);
		return result;
	}
	char buffer[65536];
	for (;;) {
		const ssize_t got = read(output[0], buffer, sizeof buffer);
		if (got > 0)
			result.output.append(buffer, static_cast<size_t>(got));
		else if (got == 0 || errno != EINTR)
			break;
	}
	close(output[0]);
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return result;
}

// No configuration of the machine or the user leaks into the tests' repository.
std::vector<std::string> git_environment()
{
	return {"GIT_CONFIG_NOSYSTEM=1",
		"GIT_CONFIG_GLOBAL=/dev/null",
		"GIT_AUTHOR_NAME=Vexa Tests",
		"GIT_AUTHOR_EMAIL=tests@vexa.invalid",
		"GIT_COMMITTER_NAME=Vexa Tests",
		"GIT_COMMITTER_EMAIL=tests@vexa.invalid",
		"LC_ALL=C"};
}

bool send_all(int socket, const char *data, size_t size)
{
	while (size > 0) {
		const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
		if (sent < 0 && errno == EINTR)
			continue;
		if (sent <= 0)
			return false;
		data += sent;
		size -= static_cast<size_t>(sent);
	}
	return true;
}

// The request head, up to the empty line; empty when the client gave up first.
std::string read_request_head(int socket)
{
	std::string head;
	char buffer[4096];
	while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
		pollfd ready{socket, POLLIN, 0};
		if (poll(&ready, 1, 20000) <= 0)
			return {};
		const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return {};
		head.append(buffer, static_cast<size_t>(got));
	}
	return head;
}

std::string error_page()
{
	return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Вход</title></head>\n"
	       "<body><h1>Войдите, чтобы продолжить</h1><p>Страница недоступна без входа.</p></body></html>\n";
}

} // namespace

GitServer::GitServer()
{
	const Address address = address_of(repository_url);
	repository = root.file(address.path.substr(1) + ".git");
	work_tree = root.file("work");
	fs::create_directories(fs::u8path(work_tree));
	const ProcessResult made = run_process(
		{"git", "init", "--quiet", "--bare", "--initial-branch=main", repository}, git_environment());
	if (made.status != 0)
		throw std::runtime_error("git init failed (is git installed?)");
}

GitServer::~GitServer()
{
	stop();
}

std::string GitServer::git(const std::vector<std::string> &arguments) const
{
	std::vector<std::string> command{"git", "--git-dir=" + repository, "--work-tree=" + work_tree};
	command.insert(command.end(), arguments.begin(), arguments.end());
	const ProcessResult result = run_process(command, git_environment());
	if (result.status != 0) {
		std::string joined;
		for (const std::string &argument : arguments)
			joined += " " + argument;
		throw std::runtime_error("git" + joined + " failed");
	}
	return result.output;
}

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

std::string GitServer::advertisement() const
{
	const Address address = address_of(repository_url);
	return from_backend(address.path + ".git/info/refs", "service=git-upload-pack").body;
}

std::string GitServer::archive() const
{
	return git({"archive", "--format=zip", "main"});
}

std::string GitServer::address_problem()
{
	return problem_with(address_of(repository_url));
}

std::string GitServer::target_of(Target target)
{
	const std::string path = address_of(repository_url).path;
	return target == Target::advertisement ? path + ".git/info/refs?service=git-upload-pack"
					       : path + "/archive/main.zip";
}

void GitServer::start()
{
	const Address address = address_of(repository_url);
	const std::string problem = address_problem();
	if (!problem.empty())
		throw std::runtime_error(problem);
	if (listener >= 0)
		return;

	listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	const int reuse = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
	sockaddr_in local{};
	local.sin_family = AF_INET;
	local.sin_port = htons(static_cast<uint16_t>(address.port));
	inet_pton(AF_INET, local_host, &local.sin_addr);
	if (bind(listener, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(listener, 16) != 0) {
		const std::string reason = std::strerror(errno);
		close(listener);
		listener = -1;
		throw std::runtime_error("the git server cannot listen on 127.0.0.1:" + std::to_string(address.port) +
					 ": " + reason);
	}
	if (pipe2(wake_pipe, O_CLOEXEC) != 0)
		throw std::runtime_error("pipe failed");
	{
		std::lock_guard lock(mutex);
		stopping = false;
	}
	acceptor = std::thread([this] { accept_loop(); });
}

void GitServer::stop()
{
	if (listener < 0)
		return;
	// The port closes first: a client that reconnects after its cut request is refused.
	{
		std::lock_guard lock(mutex);
		stopping = true;
	}
	const char wake = 1;
	(void)!write(wake_pipe[1], &wake, 1);
	acceptor.join();
	close(listener);
	close(wake_pipe[0]);
	close(wake_pipe[1]);
	listener = -1;
	wake_pipe[0] = wake_pipe[1] = -1;

	std::vector<std::thread> finishing;
	{
		std::lock_guard lock(mutex);
		for (int socket : open_sockets)
			shutdown(socket, SHUT_RDWR);
		finishing.swap(connections);
	}
	changed.notify_all();
	for (std::thread &connection : finishing)
		connection.join();
}

void GitServer::set_mode(Target target, Mode mode)
{
	std::lock_guard lock(mutex);
	modes[target] = mode;
}

void GitServer::set_advertisement(std::optional<std::string> body)
{
	std::lock_guard lock(mutex);
	advertisement_override = std::move(body);
}

void GitServer::release()
{
	{
		std::lock_guard lock(mutex);
		modes.clear();
		++release_generation;
	}
	changed.notify_all();
}

std::vector<std::string> GitServer::requests() const
{
	std::lock_guard lock(mutex);
	return served;
}

size_t GitServer::request_count(Target target) const
{
	const std::string wanted = target_of(target);
	std::lock_guard lock(mutex);
	return static_cast<size_t>(std::count(served.begin(), served.end(), wanted));
}

bool GitServer::wait_for_requests(Target target, size_t count, int timeout_ms) const
{
	const std::string wanted = target_of(target);
	std::unique_lock lock(mutex);
	return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
		return static_cast<size_t>(std::count(served.begin(), served.end(), wanted)) >= count;
	});
}

void GitServer::accept_loop()
{
	for (;;) {
		pollfd ready[2] = {{listener, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
		if (poll(ready, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		if (ready[1].revents)
			return;
		const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
		if (socket < 0)
			continue;
		std::lock_guard lock(mutex);
		if (stopping) {
			close(socket);
			return;
		}
		open_sockets.push_back(socket);
		connections.emplace_back([this, socket] { serve_connection(socket); });
	}
}

bool GitServer::wait_for_release()
{
	std::unique_lock lock(mutex);
	const unsigned generation = release_generation;
	changed.wait(lock, [&] { return stopping || release_generation != generation; });
	return !stopping;
}

void GitServer::serve_connection(int socket)
{
	const std::string request = read_request_head(socket);
	const size_t method_end = request.find(' ');
	const size_t target_end =
		method_end == std::string::npos ? std::string::npos : request.find(' ', method_end + 1);
	if (target_end != std::string::npos) {
		const std::string target = request.substr(method_end + 1, target_end - method_end - 1);
		Mode mode = Mode::serve;
		{
			std::lock_guard lock(mutex);
			served.push_back(target);
			for (const auto &[kind, kind_mode] : modes)
				if (target == target_of(kind))
					mode = kind_mode;
		}
		changed.notify_all();

		bool go_on = mode != Mode::hold || wait_for_release();
		Response response;
		if (go_on && mode == Mode::error_page)
			response = {"200 OK", {"Content-Type: text/html; charset=utf-8"}, error_page()};
		else if (go_on)
			response = respond(target);

		std::string head = "HTTP/1.1 " + response.status + "\r\n";
		for (const std::string &header : response.headers)
			head += header + "\r\n";
		head += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
		const size_t first_part =
			mode == Mode::stall_mid_body ? response.body.size() / 2 : response.body.size();
		if (go_on && send_all(socket, head.data(), head.size()) &&
		    send_all(socket, response.body.data(), first_part) && first_part < response.body.size() &&
		    wait_for_release())
			send_all(socket, response.body.data() + first_part, response.body.size() - first_part);
	}

	std::lock_guard lock(mutex);
	open_sockets.erase(std::remove(open_sockets.begin(), open_sockets.end(), socket), open_sockets.end());
	shutdown(socket, SHUT_RDWR);
	close(socket);
}

GitServer::Response GitServer::respond(const std::string &target)
{
	const std::string path = address_of(repository_url).path;
	if (target == target_of(Target::archive)) {
		const ProcessResult archived = run_process(
			{"git", "--git-dir=" + repository, "archive", "--format=zip", "main"}, git_environment());
		if (archived.status != 0)
			return {"404 Not Found", {"Content-Type: text/plain"}, "Not found\n"};
		return {"200 OK",
			{"Content-Type: application/zip",
			 "Content-Disposition: attachment; filename=\"vexa-data-main.zip\""},
			archived.output};
	}
	if (target.rfind(path + ".git/", 0) == 0) {
		{
			std::lock_guard lock(mutex);
			if (advertisement_override && target == target_of(Target::advertisement))
				return {"200 OK",
					{"Content-Type: application/x-git-upload-pack-advertisement",
					 "Cache-Control: no-cache"},
					*advertisement_override};
		}
		const size_t query = target.find('?');
		return from_backend(target.substr(0, query),
				    query == std::string::npos ? "" : target.substr(query + 1));
	}
	return {"404 Not Found", {"Content-Type: text/plain"}, "Not found\n"};
}

// git http-backend as a forge runs it: a CGI program whose header block (with an
// optional Status line) precedes the body.
GitServer::Response GitServer::from_backend(const std::string &path, const std::string &query) const
{
	std::vector<std::string> environment = git_environment();
	environment.push_back("GIT_PROJECT_ROOT=" + root.path().u8string());
	environment.push_back("GIT_HTTP_EXPORT_ALL=1");
	environment.push_back("REQUEST_METHOD=GET");
	environment.push_back("PATH_INFO=" + path);
	environment.push_back("QUERY_STRING=" + query);
	environment.push_back("REMOTE_ADDR=127.0.0.1");
	const ProcessResult cgi = run_process({"git", "http-backend"}, environment);

	Response response;
	const std::string &output = cgi.output;
	size_t line_start = 0;
	for (;;) {
		const size_t line_end = output.find('\n', line_start);
		if (line_end == std::string::npos) {
			response = {"502 Bad Gateway", {"Content-Type: text/plain"}, "Bad gateway\n"};
			return response;
		}
		std::string line = output.substr(line_start, line_end - line_start);
		line_start = line_end + 1;
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.empty())
			break;
		if (line.rfind("Status:", 0) == 0)
			response.status = line.substr(line.find_first_not_of(' ', 7));
		else if (line.rfind("Content-Length:", 0) != 0) // the server counts the body itself
			response.headers.push_back(line);
	}
	response.body = output.substr(line_start);
	return response;
}
