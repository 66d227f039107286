/*
 * Answers two GET addresses below one URL path by running git afresh for each request, so nothing
 * is cached between them. handle() picks the address, a helper runs git to its end, and the
 * captured output becomes the reply. Failures of git turn into HTTP error replies. The calls block
 * the calling thread while git works.
 */
#include "git_forge.hpp"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

namespace {

constexpr int git_timeout_ms = 20000;

// False covers a git that could not be started, ran past the timeout, crashed or returned a
// nonzero code. `output` is written only on success.
bool run_git(const QStringList &arguments, const QProcessEnvironment &environment, QByteArray &output)
{
	QProcess git;
	git.setProcessEnvironment(environment);
	git.setProcessChannelMode(QProcess::SeparateChannels);
	git.start("git", arguments);
	// Gives git an end of input at once, so it cannot wait for a request body.
	git.closeWriteChannel();
	if (!git.waitForFinished(git_timeout_ms) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
		return false;
	output = git.readAllStandardOutput();
	return true;
}

HttpReply failure(int status, const QByteArray &text)
{
	return {status, "text/plain; charset=utf-8", text + '\n'};
}

} // namespace

GitForge::GitForge(const QString &repository, const QString &url_path)
	: repository(QDir(repository).absolutePath()), url_path(url_path)
{
}

HttpReply GitForge::handle(const HttpRequest &request) const
{
	if (request.method != "GET")
		return failure(405, "only GET is served");
	if (request.path == url_path + ".git/info/refs")
		return reference_advertisement(request.query);
	if (request.path == url_path + "/archive/main.zip")
		return main_archive();
	return failure(404, "not found");
}

HttpReply GitForge::reference_advertisement(const QString &query) const
{
	// git http-backend finds the repository as GIT_PROJECT_ROOT + PATH_INFO and accepts a
	// work tree there as well as a bare repository.
	const QFileInfo location(repository);
	QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
	// The path is split between the two variables: for /srv/vexa-data the root is /srv and
	// PATH_INFO is /vexa-data/info/refs.
	environment.insert("GIT_PROJECT_ROOT", location.absolutePath());
	environment.insert("PATH_INFO", '/' + location.fileName() + "/info/refs");
	environment.insert("QUERY_STRING", query);
	environment.insert("REQUEST_METHOD", "GET");
	environment.insert("GIT_HTTP_EXPORT_ALL", "1");
	environment.insert("REMOTE_ADDR", "127.0.0.1");
	QByteArray output;
	if (!run_git({"http-backend"}, environment, output))
		return failure(500, "git http-backend failed");

	// CGI output: headers, an empty line, the body.
	qsizetype split = output.indexOf("\r\n\r\n");
	qsizetype body_start = split + 4;
	// Falls back to bare line feeds, where the separator is two bytes long instead of four.
	if (split < 0) {
		split = output.indexOf("\n\n");
		body_start = split + 2;
	}
	if (split < 0)
		return failure(500, "git http-backend gave no headers");
	// 200 stands unless a Status header says otherwise, since CGI programs may leave that header
	// out on success.
	HttpReply reply{200, "text/plain", output.mid(body_start)};
	for (QByteArray line : output.left(split).split('\n')) {
		line = line.trimmed();
		// 13 and 7 are the lengths of the lower-case prefixes tested. "Status: 404 Not Found"
		// leaves "404 Not Found", whose first word gives 404.
		if (line.toLower().startsWith("content-type:"))
			reply.content_type = line.mid(13).trimmed();
		else if (line.toLower().startsWith("status:"))
			reply.status = line.mid(7).trimmed().split(' ').value(0).toInt();
	}
	return reply;
}

HttpReply GitForge::main_archive() const
{
	QByteArray archive;
	if (!run_git({"-C", repository, "archive", "--format=zip", "main"}, QProcessEnvironment::systemEnvironment(),
		     archive))
		return failure(404, "no main branch");
	return {200, "application/zip", archive};
}

bool parse_local_repository_url(const QString &url, quint16 &port, QString &path)
{
	const QUrl parsed(url);
	// port() is -1 when the URL names none, so an address without an explicit port is refused.
	if (parsed.scheme() != "http" || parsed.host() != "127.0.0.1" || parsed.port() <= 0)
		return false;
	port = static_cast<quint16>(parsed.port());
	path = parsed.path();
	// "/git/data//" becomes "/git/data", while "/" shrinks to nothing and makes the result false,
	// with `port` already set.
	while (path.endsWith('/'))
		path.chop(1);
	return !path.isEmpty();
}
