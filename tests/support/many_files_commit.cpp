/*
 * Writes one large commit by building a git fast-import stream in memory, saving it to a temporary
 * file and feeding that to git. Only the branch moves: the server's index and work tree stay as
 * they were.
 */
#include "many_files_commit.hpp"
#include "temp_folder.hpp"

#include <QProcess>
#include <QProcessEnvironment>

#include <stdexcept>

std::string commit_many_files(GitServer &server, int count)
{
	std::string git_dir = server.git({"rev-parse", "--absolute-git-dir"});
	while (!git_dir.empty() && (git_dir.back() == '\n' || git_dir.back() == '\r'))
		git_dir.pop_back();
	// No commit on any ref means there is no main to continue from, so the "from" line must be
	// left out.
	const bool first = server.git({"rev-list", "--all", "--max-count=1"}).empty();

	// Seven blobs, and every file one of them: spread over 100 folders as a real pack is.
	std::string stream;
	// The contents are "10" to "16", each exactly the 2 bytes declared; the newline after them is
	// not part of the blob.
	for (int blob = 0; blob < 7; ++blob)
		stream += "blob\nmark :" + std::to_string(blob + 1) + "\ndata " + std::to_string(2) + "\n" +
			  std::to_string(10 + blob) + "\n";
	const std::string message = "many files";
	stream += "commit refs/heads/main\ncommitter Vexa Tests <tests@vexa.invalid> 1767225600 +0000\ndata " +
		  std::to_string(message.size()) + "\n" + message + "\n";
	// fast-import refuses a branch that starts from itself by plain name; "^0" makes it read the
	// existing commit, whose files are kept.
	if (!first)
		stream += "from refs/heads/main^0\n";
	// File 105 uses mark 105 % 7 + 1 = 1 and folder 105 % 100 = 5, giving "d5/105".
	for (int i = 0; i < count; ++i)
		stream += "M 100644 :" + std::to_string(i % 7 + 1) + " d" + std::to_string(i % 100) + "/" +
			  std::to_string(i) + "\n";
	stream += "\n";

	TempFolder folder("vexa-fast-import");
	write_whole_file(folder.path() / "stream", stream);
	QProcess git;
	QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
	environment.insert("GIT_DIR", QString::fromStdString(git_dir));
	environment.insert("GIT_CONFIG_NOSYSTEM", "1");
	environment.insert("GIT_CONFIG_GLOBAL", "/dev/null");
	git.setProcessEnvironment(environment);
	git.setStandardInputFile(QString::fromStdString((folder.path() / "stream").string()));
	git.start("git", {"fast-import", "--quiet", "--force"});
	if (!git.waitForFinished(120000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
		throw std::runtime_error("git fast-import failed: " + git.readAllStandardError().toStdString());
	return server.head();
}
