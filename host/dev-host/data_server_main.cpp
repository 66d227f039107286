// vexa-data-server: serves one git repository on 127.0.0.1 the way the emote
// database's forge does, for a module built with a local repository address.

#include "git_forge.hpp"
#include "local_http_server.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
	QCoreApplication app(argc, argv);
	QCoreApplication::setApplicationName("vexa-data-server");

	QCommandLineParser parser;
	parser.setApplicationDescription("Serves a git repository's references and main-branch archive on 127.0.0.1.");
	parser.addHelpOption();
	parser.addOptions({
		{"repository", "The repository to serve (a work tree or a bare repository).", "folder"},
		{"url", "Its address, as compiled into the module: http://127.0.0.1:<port>/<path>.", "url"},
	});
	// Ends the program by itself for --help or an unknown option.
	parser.process(app);

	// The port to listen on and the path to answer under both come from this one address, so they
	// match what the module was built with.
	const std::optional<LocalRepositoryAddress> address = parse_local_repository_url(parser.value("url"));
	if (!parser.isSet("repository") || !address) {
		std::fprintf(stderr, "vexa-data-server: needs --repository and --url http://127.0.0.1:<port>/<path>\n");
		return 2;
	}
	const GitForge forge(parser.value("repository"), address->path);
	// The handler keeps a reference to the forge, so the forge is declared first and destroyed
	// after the server.
	LocalHttpServer server([&forge](const HttpRequest &request) {
		const ForgeReply reply = forge.answer(request.method, request.path, request.query);
		const QByteArray content_type = reply.header("Content-Type");
		// Only the status, content type and body are passed on; a reply without a type goes out as
		// plain text.
		return HttpReply{reply.status, content_type.isEmpty() ? "text/plain" : content_type, reply.body};
	});
	if (!server.listen(address->port)) {
		std::fprintf(stderr, "vexa-data-server: port %u on 127.0.0.1 is taken\n", address->port);
		return 1;
	}
	std::printf("vexa-data-server: serving %s at %s\n",
		    QDir(parser.value("repository")).absolutePath().toLocal8Bit().constData(),
		    parser.value("url").toLocal8Bit().constData());
	// Output to a pipe is buffered and exec blocks, so without the flush a waiting script might
	// not see this line.
	std::fflush(stdout);
	return app.exec();
}
