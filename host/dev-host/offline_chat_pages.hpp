#pragma once

#include "local_http_server.hpp"

#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

// Without internet the two chat sites cannot load. In offline mode the host answers
// their chat addresses itself: requests for the Twitch pop-out chat and the VK Live
// chat-only page are redirected to sample chat pages served on 127.0.0.1.
class OfflineChatPages : public QWebEngineUrlRequestInterceptor {
	Q_OBJECT

public:
	explicit OfflineChatPages(QObject *parent = nullptr);

	bool start();
	// Sends the chat addresses of every page of `profile` here.
	void serve_in(QWebEngineProfile *profile);
	quint16 port() const { return server->port(); }

	void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
	HttpReply page(const HttpRequest &request) const;

	LocalHttpServer *server;
};
