/*
 * Answers HTTP requests for one repository by running git and turning its output into a
 * ForgeReply. GitForge::answer compares the path with the two served targets and hands over to
 * reference_advertisement, which parses the CGI output of git http-backend, or to main_archive,
 * which wraps a zip. Both go through run_git, which blocks the calling thread until git ends or
 * the time limit passes. The target functions build their paths from the same suffixes that answer
 * compares, so clients and forge stay in step.
 */
#include "git_forge.hpp"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

constexpr int git_timeout_ms = 20000;
constexpr char advertisement_suffix[] = ".git/info/refs";
constexpr char upload_pack_query[] = "service=git-upload-pack";
constexpr char archive_suffix[] = "/archive/main.zip";

ForgeReply failure(int status, const QByteArray &reason, const QByteArray &text)
{
	return {status, reason, {"Content-Type: text/plain; charset=utf-8"}, text + '\n'};
}

// CGI output: header lines, Status among them, then an empty line and the body.
std::optional<ForgeReply> from_cgi(const QByteArray &output)
{
	// Starts as 200 OK, which stands when the output has no Status line. Output that ends before
	// an empty line gives no reply at all, and the caller turns that into a 500.
	ForgeReply reply;
	qsizetype line_start = 0;
	for (;;) {
		const qsizetype line_end = output.indexOf('\n', line_start);
		if (line_end < 0)
			return std::nullopt;
		// Trimming drops the carriage return of CRLF line ends, so the line that ends the headers
		// comes out empty.
		const QByteArray line = output.mid(line_start, line_end - line_start).trimmed();
		line_start = line_end + 1;
		if (line.isEmpty())
			break;
		const qsizetype colon = line.indexOf(':');
		const QByteArray name = line.left(colon).trimmed().toLower();
		const QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1).trimmed();
		if (name == "status") {
			// "Status: 404 Not Found" gives the status 404 and the reason "Not Found".
			const qsizetype space = value.indexOf(' ');
			reply.status = value.left(space).toInt();
			reply.reason = space < 0 ? QByteArray() : value.mid(space + 1);
		} else if (name != "content-length") { // the sender counts the body itself
			reply.headers.push_back(line);
		}
	}
	reply.body = output.mid(line_start);
	return reply;
}

} // namespace

QByteArray ForgeReply::header(const QByteArray &name) const
{
	// The colon belongs to the prefix so that "Content" does not match "Content-Type: ...". With
	// repeated headers the first one wins.
	const QByteArray prefix = name.toLower() + ':';
	for (const QByteArray &line : headers)
		if (line.toLower().startsWith(prefix))
			return line.mid(prefix.size()).trimmed();
	return {};
}

GitForge::GitForge(const QString &repository, const QString &url_path, QProcessEnvironment environment)
	: repository(QDir(repository).absolutePath()), url_path(url_path), environment(std::move(environment))
{
}

ForgeReply GitForge::answer(const QByteArray &method, const QString &path, const QString &query) const
{
	if (method != "GET")
		return failure(405, "Method Not Allowed", "only GET is served");
	// Paths must match exactly: for the url_path "/git/vexa/vexa-data" this is
	// "/git/vexa/vexa-data.git/info/refs". The query goes on to git unchanged, while the archive
	// ignores it.
	if (path == url_path + advertisement_suffix)
		return reference_advertisement(query);
	if (path == url_path + archive_suffix)
		return main_archive();
	return failure(404, "Not Found", "not found");
}

ForgeReply GitForge::reference_advertisement(const QString &query) const
{
	// git http-backend finds the repository as GIT_PROJECT_ROOT + PATH_INFO and accepts a
	// work tree there as well as a bare repository.
	const QFileInfo location(repository);
	QProcessEnvironment cgi = environment;
	// The location is split in two: "/srv/data" gives the root "/srv" and the PATH_INFO
	// "/data/info/refs". That needs a last path segment, which the absolutePath in the constructor
	// provides by dropping a trailing slash.
	cgi.insert("GIT_PROJECT_ROOT", location.absolutePath());
	// Without this variable, http-backend refuses a repository that has no git-daemon-export-ok
	// file.
	cgi.insert("GIT_HTTP_EXPORT_ALL", "1");
	cgi.insert("REQUEST_METHOD", "GET");
	cgi.insert("PATH_INFO", '/' + location.fileName() + "/info/refs");
	cgi.insert("QUERY_STRING", query);
	cgi.insert("REMOTE_ADDR", "127.0.0.1");
	const GitResult backend = run_git({"http-backend"}, cgi);
	std::optional<ForgeReply> reply = backend.succeeded ? from_cgi(backend.output) : std::nullopt;
	return reply ? *reply : failure(500, "Internal Server Error", "git http-backend failed");
}

ForgeReply GitForge::main_archive() const
{
	const GitResult archive = run_git({"-C", repository, "archive", "--format=zip", "main"}, environment);
	if (!archive.succeeded)
		return failure(404, "Not Found", "no main branch");
	// The last segment names the download: "/git/vexa/vexa-data" gives "vexa-data-main.zip".
	const QString file_name = url_path.section('/', -1) + "-main.zip";
	return {200,
		"OK",
		{"Content-Type: application/zip",
		 "Content-Disposition: attachment; filename=\"" + file_name.toUtf8() + '"'},
		archive.output};
}

QString reference_advertisement_target(const QString &url_path)
{
	return url_path + advertisement_suffix + '?' + upload_pack_query;
}

QString main_archive_target(const QString &url_path)
{
	return url_path + archive_suffix;
}

std::optional<LocalRepositoryAddress> parse_local_repository_url(const QString &url)
{
	const QUrl parsed(url);
	// port() is -1 when the address names none, so port 80 is not assumed.
	if (parsed.scheme() != "http" || parsed.host() != "127.0.0.1" || parsed.port() <= 0)
		return std::nullopt;
	LocalRepositoryAddress address{static_cast<quint16>(parsed.port()), parsed.path()};
	// "/git/data//" becomes "/git/data", while a bare "/" becomes empty and is rejected below.
	while (address.path.endsWith('/'))
		address.path.chop(1);
	if (address.path.isEmpty())
		return std::nullopt;
	return address;
}

GitResult run_git(const QStringList &arguments, const QProcessEnvironment &environment, const QByteArray &input)
{
	QProcess git;
	git.setProcessEnvironment(environment);
	// Keeps git's messages out of the output, which is parsed as CGI or sent as a zip.
	git.setProcessChannelMode(QProcess::SeparateChannels);
	git.start("git", arguments);
	if (!input.isEmpty())
		git.write(input);
	// Ends git's standard input; a command that reads it to the end would otherwise wait until the
	// timeout.
	git.closeWriteChannel();
	GitResult result;
	// False as well when git cannot be started or runs past the limit. The output may then be
	// partial, so callers check this first.
	result.succeeded =
		git.waitForFinished(git_timeout_ms) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
	result.output = git.readAllStandardOutput();
	result.errors = git.readAllStandardError();
	return result;
}
