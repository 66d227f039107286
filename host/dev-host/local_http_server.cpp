/*
 * Accepts loopback connections, gathers each request's head and passes it to the handler given at
 * construction. The handler runs on the server's thread and its reply is written before the
 * connection is closed. A socket's path is readyRead, read_request, send_reply and then its own
 * deletion on disconnect.
 */
#include "local_http_server.hpp"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Requests here are a line and a few headers; anything larger is not a client of ours.
constexpr qsizetype max_request_head = 64 * 1024;

QByteArray reason_phrase(int status)
{
	switch (status) {
	case 200:
		return "OK";
	case 400:
		return "Bad Request";
	case 404:
		return "Not Found";
	case 405:
		return "Method Not Allowed";
	default:
		// Codes without a phrase of their own still need some text: 503 gets the general server
		// error, 302 gets "Status".
		return status >= 500 ? "Internal Server Error" : "Status";
	}
}

void send_reply(QTcpSocket *socket, const HttpReply &reply)
{
	QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason_phrase(reply.status) + "\r\n";
	head += "Content-Type: " + reply.content_type + "\r\n";
	head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
	head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
	socket->write(head);
	socket->write(reply.body);
	// Closes only after the bytes queued by the two writes have been sent.
	socket->disconnectFromHost();
}

} // namespace

LocalHttpServer::LocalHttpServer(Handler handler, QObject *parent)
	: QObject(parent), handler(std::move(handler)), server(new QTcpServer(this))
{
	connect(server, &QTcpServer::newConnection, this, &LocalHttpServer::accept_connections);
}

bool LocalHttpServer::listen(quint16 port)
{
	return server->listen(QHostAddress::LocalHost, port);
}

quint16 LocalHttpServer::port() const
{
	return server->serverPort();
}

void LocalHttpServer::accept_connections()
{
	// One newConnection signal may stand for several waiting connections, so the queue is emptied.
	while (QTcpSocket *socket = server->nextPendingConnection()) {
		connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
		connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_request(socket); });
	}
}

void LocalHttpServer::read_request(QTcpSocket *socket)
{
	// The head stays in the socket's buffer until it is complete.
	const QByteArray pending = socket->peek(max_request_head + 4);
	const qsizetype end = pending.indexOf("\r\n\r\n");
	// An incomplete head is left for the next readyRead. The peek reaches 4 bytes past the limit,
	// so a head of exactly 65536 bytes is still found with its closing blank line.
	if (end < 0) {
		if (pending.size() > max_request_head)
			send_reply(socket, {400, "text/plain", "request too large\n"});
		return;
	}
	const QByteArray head = socket->read(end + 4);
	// One reply per connection: bytes arriving later, such as a body, must not start a second
	// read.
	disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

	const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
	if (words.size() != 3 || !words[2].startsWith("HTTP/")) {
		send_reply(socket, {400, "text/plain", "bad request line\n"});
		return;
	}
	HttpRequest request;
	request.method = words[0];
	const QByteArray target = words[1];
	// "/a/b?x=1&y=2" gives the path "/a/b" and the query "x=1&y=2". Neither is percent-decoded.
	const qsizetype question = target.indexOf('?');
	request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
	request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
	send_reply(socket, handler(request));
}
