#pragma once

// The emote database repository on a local git forge: a real repository made with
// `git init`, answered as GitForge answers (`git http-backend`, `git archive`) over
// HTTP on the address compiled into the module (VEXA_DATA_REPO_URL, which must point
// at 127.0.0.1), with switches for the ways a real server fails.

#include "git_forge.hpp"
#include "temp_folder.hpp"
#include "test_server.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class GitServer {
public:
	enum class Target { advertisement, archive };
	enum class Mode {
		serve,
		// A forge's HTML page with status 200 where the content was asked for.
		error_page,
		// The request is read, the answer waits for release() (or the server's end).
		hold,
		// Headers and half the body go out, the rest waits for release().
		stall_mid_body,
		// The body goes out in pieces of 4 KiB, 20 ms apart: some 200 KB/s, a slow line.
		slow,
	};

	// An empty repository with branch main; nothing is served before start().
	GitServer();
	~GitServer();
	GitServer(const GitServer &) = delete;
	GitServer &operator=(const GitServer &) = delete;

	// Writes `files` (path in the repository → content) and commits them to main;
	// returns the new head.
	std::string commit(const std::map<std::string, std::string> &files, const std::string &message = "update data");
	// Runs git on the repository, with `input` on its standard input, and returns its
	// output; throws when git fails.
	std::string git(const std::vector<std::string> &arguments, const std::string &input = "") const;
	// Adds `count` annotated tags (v000000, v000001, …) on main's head.
	void tag_many(size_t count);
	std::string head() const;

	// What the server answers on the two addresses, produced the same way.
	std::string advertisement() const;
	std::string archive() const;

	// Listens on the compiled-in address; throws, naming the address, when that is
	// not http://127.0.0.1:<port>/... or the port is taken.
	void start();
	// Down: the port refuses connections and open ones are cut.
	void stop();

	void set_mode(Target target, Mode mode);
	// A hand-made body in place of git's answer on that address (only for what git never
	// sends); none gives git's answer again.
	void set_body(Target target, std::optional<std::string> body);
	// A server git cannot play: `hostile` is asked first for every request target and
	// answers it when it returns a reply (it may build on advertisement() and archive()).
	// None gives git's answers again.
	using HostileAnswer = std::function<std::optional<Reply>(const std::string &target)>;
	void answer_with(HostileAnswer hostile);
	// Lets held and stalled answers finish.
	void release();

	// Request targets served so far, in order of arrival.
	std::vector<std::string> requests() const;
	size_t request_count(Target target) const;
	// Waits until `count` requests for `target` have arrived.
	bool wait_for_requests(Target target, size_t count, int timeout_ms = 20000) const;

	// Why the compiled-in address cannot be served here, or empty when it can.
	static std::string address_problem();

	// The request targets the module uses: <path>.git/info/refs?service=git-upload-pack
	// and <path>/archive/main.zip.
	static std::string target_of(Target target);

private:
	Reply respond(const std::string &request);
	ForgeReply forge_reply(const std::string &method, const std::string &target);

	TempFolder root{"vexa-git"};
	std::string repository;
	std::string work_tree;
	GitForge forge;

	mutable std::mutex mutex;
	std::map<Target, Mode> modes;
	std::map<Target, std::string> body_overrides;
	HostileAnswer hostile_answer;

	// Last, so it stops before what its connections use goes.
	TestServer http;
};
