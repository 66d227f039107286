#include "git_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr char repository_url[] = VEXA_DATA_REPO_URL;
constexpr char local_host[] = "127.0.0.1";

std::optional<LocalRepositoryAddress> compiled_address()
{
	return parse_local_repository_url(QString::fromUtf8(repository_url));
}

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
	for (const auto &[name, value] : isolated_git)
		environment.insert(name, value);
	return environment;
}

ForgeReply answer(const GitForge &forge, const std::string &method, const std::string &target)
{
	const size_t query = target.find('?');
	return forge.answer(QByteArray::fromStdString(method), QString::fromStdString(target.substr(0, query)),
			    query == std::string::npos ? QString() : QString::fromStdString(target.substr(query + 1)));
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

QByteArray error_page()
{
	return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Вход</title></head>\n"
	       "<body><h1>Войдите, чтобы продолжить</h1><p>Страница недоступна без входа.</p></body></html>\n";
}

} // namespace

GitServer::GitServer()
	: repository(root.file("repository.git")),
	  work_tree(root.file("work")),
	  forge(QString::fromStdString(repository), url_path(), git_environment())
{
	fs::create_directories(fs::u8path(work_tree));
	const QStringList init{"init", "--quiet", "--bare", "--initial-branch=main",
			       QString::fromStdString(repository)};
	if (!run_git(init, git_environment()).succeeded)
		throw std::runtime_error("git init failed (is git installed?)");
}

GitServer::~GitServer()
{
	stop();
}

std::string GitServer::git(const std::vector<std::string> &arguments) const
{
	QStringList command{"--git-dir=" + QString::fromStdString(repository),
			    "--work-tree=" + QString::fromStdString(work_tree)};
	std::string joined;
	for (const std::string &argument : arguments) {
		command.push_back(QString::fromStdString(argument));
		joined += " " + argument;
	}
	const GitResult result = run_git(command, git_environment());
	if (!result.succeeded)
		throw std::runtime_error("git" + joined + " failed: " + result.errors.toStdString());
	return result.output.toStdString();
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
	if (listener >= 0)
		return;
	const quint16 port = compiled_address()->port;

	listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	const int reuse = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
	sockaddr_in local{};
	local.sin_family = AF_INET;
	local.sin_port = htons(port);
	inet_pton(AF_INET, local_host, &local.sin_addr);
	if (bind(listener, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(listener, 16) != 0) {
		const std::string reason = std::strerror(errno);
		close(listener);
		listener = -1;
		throw std::runtime_error("the git server cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
					 reason);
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

void GitServer::set_body(Target target, std::optional<std::string> body)
{
	std::lock_guard lock(mutex);
	if (body)
		body_overrides[target] = std::move(*body);
	else
		body_overrides.erase(target);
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
		const std::string method = request.substr(0, method_end);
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
		ForgeReply response;
		if (go_on && mode == Mode::error_page)
			response = {200, "OK", {"Content-Type: text/html; charset=utf-8"}, error_page()};
		else if (go_on)
			response = respond(method, target);

		std::string head =
			"HTTP/1.1 " + std::to_string(response.status) + " " + response.reason.toStdString() + "\r\n";
		for (const QByteArray &header : response.headers)
			head += header.toStdString() + "\r\n";
		const std::string body = response.body.toStdString();
		head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
		const size_t first_part = mode == Mode::stall_mid_body ? body.size() / 2 : body.size();
		if (go_on && send_all(socket, head.data(), head.size()) && send_all(socket, body.data(), first_part) &&
		    first_part < body.size() && wait_for_release())
			send_all(socket, body.data() + first_part, body.size() - first_part);
	}

	std::lock_guard lock(mutex);
	open_sockets.erase(std::remove(open_sockets.begin(), open_sockets.end(), socket), open_sockets.end());
	shutdown(socket, SHUT_RDWR);
	close(socket);
}

ForgeReply GitServer::respond(const std::string &method, const std::string &target)
{
	{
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
