#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest {
	QByteArray method;
	// The path as sent, without the query.
	QString path;
	QString query;
};

struct HttpReply {
	int status = 200;
	QByteArray content_type = "text/plain; charset=utf-8";
	QByteArray body;
};

// A small HTTP/1.1 server on 127.0.0.1 for the development host's own pages and the
// sample data repository: one request per connection, answered from the event loop.
class LocalHttpServer : public QObject {
	Q_OBJECT

public:
	using Handler = std::function<HttpReply(const HttpRequest &)>;

	LocalHttpServer(Handler handler, QObject *parent = nullptr);

	// Port 0 picks a free one; false when the port cannot be had.
	bool listen(quint16 port);
	quint16 port() const;

private:
	void accept_connections();
	void read_request(QTcpSocket *socket);

	Handler handler;
	QTcpServer *server;
};
