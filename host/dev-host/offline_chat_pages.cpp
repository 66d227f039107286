/*
 * Redirects requests for the two sites' chat addresses to a local HTTP server and answers them
 * there with a filled-in sample page. interceptRequest() recognises an address and carries its
 * site key and channel over in the redirect path, from which page() reads them back. start() has
 * to succeed before pages load, because the redirect uses the port it obtained.
 */
#include "offline_chat_pages.hpp"

#include "core/chat_sites.hpp"

#include <QFile>
#include <QRegularExpression>
#include <QWebEngineProfile>

namespace {

const QRegularExpression &twitch_chat_address()
{
	static const QRegularExpression pattern("^https://" + QRegularExpression::escape(twitch_site.host) +
						"/popout/([A-Za-z0-9_]+)/chat/?$");
	return pattern;
}

const QRegularExpression &vk_chat_address()
{
	static const QRegularExpression pattern("^https://" + QRegularExpression::escape(vk_site.host) +
						"/([A-Za-z0-9_.\\-]+)/only-chat/?$");
	return pattern;
}

const QRegularExpression &sample_page_path()
{
	// Has to accept every character the two address patterns capture, or a redirected chat would
	// end in a 404.
	static const QRegularExpression pattern("^/sample/(twitch|vk)/([A-Za-z0-9_.\\-]+)$");
	return pattern;
}

QByteArray sample_page_template()
{
	QFile file(":/dev-host/sample-chat.html");
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

OfflineChatPages::OfflineChatPages(QObject *parent)
	: QWebEngineUrlRequestInterceptor(parent),
	  server(new LocalHttpServer([this](const HttpRequest &request) { return page(request); }, this))
{
}

bool OfflineChatPages::start()
{
	return server->listen(0);
}

void OfflineChatPages::serve_in(QWebEngineProfile *profile)
{
	profile->setUrlRequestInterceptor(this);
}

void OfflineChatPages::interceptRequest(QWebEngineUrlRequestInfo &info)
{
	// The patterns are anchored at the end, so a query or fragment left in place would stop a chat
	// address from matching.
	const QString address = info.requestUrl().toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
	QString site;
	QRegularExpressionMatch match = twitch_chat_address().match(address);
	if (match.hasMatch()) {
		site = "twitch";
	} else {
		match = vk_chat_address().match(address);
		if (match.hasMatch())
			site = "vk";
	}
	if (site.isEmpty())
		return;
	// A Twitch pop-out address for channel "some_name" becomes "/sample/twitch/some_name" on the
	// local port. The new address is plain http, so neither pattern matches it again.
	info.redirect(QUrl(QString("http://127.0.0.1:%1/sample/%2/%3").arg(port()).arg(site, match.captured(1))));
}

HttpReply OfflineChatPages::page(const HttpRequest &request) const
{
	const QRegularExpressionMatch match = sample_page_path().match(request.path);
	if (request.method != "GET" || !match.hasMatch())
		return {404, "text/plain; charset=utf-8", "not found\n"};
	const bool twitch = match.captured(1) == "twitch";
	QByteArray html = sample_page_template();
	// The channel has passed the path pattern: letters, digits, "_", "." and "-" only.
	html.replace("{{SITE_KEY}}", match.captured(1).toUtf8());
	html.replace("{{SITE}}", twitch ? "Twitch" : "VK Live");
	html.replace("{{CHANNEL}}", match.captured(2).toUtf8());
	return {200, "text/html; charset=utf-8", html};
}
