// vexa-data-server, the run command's git forge, against the real git client.

#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>

namespace {

// Runs git inside the repository and returns its standard output. The identity is passed with
// `-c`, so commits work on a machine with no git configuration. A failing command is recorded but
// does not stop the caller.
QByteArray git(const TempFolder &repository, const QStringList &arguments)
{
	QProcess process;
	process.start("git", QStringList{"-C", QString::fromStdString(repository.path().u8string()), "-c",
					 "user.name=Vexa test", "-c", "user.email=test@localhost"} +
				     arguments);
	process.waitForFinished(20000);
	EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
					 << process.readAllStandardError().toStdString();
	return process.readAllStandardOutput();
}

void commit(const TempFolder &repository, const std::string &file, const std::string &content)
{
	write_whole_file(repository.path() / file, content);
	git(repository, {"add", "-A"});
	git(repository, {"commit", "-q", "-m", "update"});
}

// Listening on port 0 lets the system choose a port; the probe closes on return, so the server can
// then bind it.
quint16 free_port()
{
	QTcpServer probe;
	probe.listen(QHostAddress::LocalHost, 0);
	return probe.serverPort();
}

// The status stays 0 when no HTTP answer arrived.
struct Answer {
	int status = 0;
	QByteArray body;
};

// Blocks in a local event loop until the request ends. `finished` is also emitted for errors, so a
// 404 comes back as an ordinary answer.
Answer get(const QString &url)
{
	QNetworkAccessManager network;
	QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
	QEventLoop loop;
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	loop.exec();
	Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
	reply->deleteLater();
	return answer;
}

} // namespace

TEST(DataServer, ServesTheWorkTreesCommitsAsAForge)
{
	TempFolder repository("vexa-sample-data");
	git(repository, {"init", "-q", "-b", "main"});
	commit(repository, "emotes.json", "{\"Kappa\": 1}\n");

	const QString base = QString("http://127.0.0.1:%1/git/vexa/vexa-data").arg(free_port());
	QProcess server;
	server.setProcessChannelMode(QProcess::MergedChannels);
	server.start(VEXA_DATA_SERVER_FILE,
		     {"--repository", QString::fromStdString(repository.path().u8string()), "--url", base});
	ASSERT_TRUE(server.waitForReadyRead(10000));
	// With merged channels an error message would also count as readable output, so the text
	// itself is checked.
	ASSERT_TRUE(server.readAll().contains("serving")) << "the server did not start";

	// What the real git client reads from the reference advertisement.
	const auto served_head = [&] {
		QProcess client;
		client.start("git", {"ls-remote", base + ".git", "refs/heads/main"});
		client.waitForFinished(20000);
		// Each line of ls-remote is a hash, a tab and the reference name, so the first field is
		// the hash; with no output it is empty.
		return client.readAllStandardOutput().split('\t').value(0);
	};
	EXPECT_EQ(served_head(), git(repository, {"rev-parse", "main"}).trimmed());

	const Answer archive = get(base + "/archive/main.zip");
	EXPECT_EQ(archive.status, 200);
	EXPECT_TRUE(archive.body.startsWith("PK"));
	// Bytes can be compared because git archive stamps the entries with the commit's time, not the
	// current one.
	EXPECT_EQ(archive.body, git(repository, {"archive", "--format=zip", "main"}));

	// A commit in the work tree is served at once.
	commit(repository, "badges.json", "[]\n");
	// The new commit has another hash, so an answer remembered from the first round would fail
	// here.
	EXPECT_EQ(served_head(), git(repository, {"rev-parse", "main"}).trimmed());
	EXPECT_EQ(get(base + "/archive/main.zip").body, git(repository, {"archive", "--format=zip", "main"}));

	EXPECT_EQ(get(base + "/archive/other.zip").status, 404);
	// Killed and waited for, so that the QProcess is not destroyed while its program runs.
	server.kill();
	server.waitForFinished(5000);
}
