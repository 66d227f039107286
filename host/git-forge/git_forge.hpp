#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// One answer of the forge. The server that sends it adds Content-Length and its own
// connection headers.
struct ForgeReply {
	int status = 200;
	QByteArray reason = "OK";
	// Whole header lines ("Name: value"), Content-Type among them.
	QList<QByteArray> headers;
	QByteArray body;

	// The value of the header `name` (any case), or empty.
	QByteArray header(const QByteArray &name) const;
};

// Serves one git repository the way a git forge does, from real git: the smart-HTTP
// reference advertisement through `git http-backend` at
// "<path>.git/info/refs?service=git-upload-pack", and the main branch as a zip archive
// from `git archive` at "<path>/archive/main.zip". `repository` is a work tree or a
// bare repository; commits made there are served at once. Git runs with `environment`.
class GitForge {
public:
	GitForge(const QString &repository, const QString &url_path,
		 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

	// The answer to a request for `path` (without the query) with `query`.
	ForgeReply answer(const QByteArray &method, const QString &path, const QString &query) const;
	ForgeReply reference_advertisement(const QString &query) const;
	ForgeReply main_archive() const;

private:
	QString repository;
	QString url_path;
	QProcessEnvironment environment;
};

// The request targets a client uses for the repository at `url_path`.
QString reference_advertisement_target(const QString &url_path);
QString main_archive_target(const QString &url_path);

struct LocalRepositoryAddress {
	quint16 port = 0;
	QString path;
};

// "http://127.0.0.1:28631/git/vexa/vexa-data" → port 28631 and path "/git/vexa/vexa-data";
// nothing for an address that is not plain HTTP on 127.0.0.1 with a port and a path.
std::optional<LocalRepositoryAddress> parse_local_repository_url(const QString &url);

struct GitResult {
	bool succeeded = false;
	QByteArray output;
	QByteArray errors;
};

// Runs git with `arguments` and `input` on its standard input, waiting for it a limited time.
GitResult run_git(const QStringList &arguments, const QProcessEnvironment &environment, const QByteArray &input = {});
