#pragma once

#include "local_http_server.hpp"

#include <QString>

// Serves one git repository the way a git forge does, from real git: the smart-HTTP
// reference advertisement through `git http-backend` at
// "<path>.git/info/refs?service=git-upload-pack", and the main branch as a zip archive
// from `git archive` at "<path>/archive/main.zip". `repository` is a work tree or a
// bare repository; commits made there are served at once.
class GitForge {
public:
	GitForge(const QString &repository, const QString &url_path);

	HttpReply handle(const HttpRequest &request) const;

private:
	HttpReply reference_advertisement(const QString &query) const;
	HttpReply main_archive() const;

	QString repository;
	QString url_path;
};

// "http://127.0.0.1:28631/git/vexa/vexa-data" → port 28631 and path "/git/vexa/vexa-data";
// false for anything that is not plain HTTP on 127.0.0.1.
bool parse_local_repository_url(const QString &url, quint16 &port, QString &path);
