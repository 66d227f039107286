/*
 * Qt WebEngine owns the real cookies; this code keeps a list of them, filled and pruned by the
 * engine's added and removed signals. Lookups and selective deletions work from that list, so they
 * know only the cookies reported so far. Deletion asks the engine to drop a cookie, and the list
 * follows when the removal is reported.
 */
#include "webengine_cookie_store.hpp"

#include <QDir>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <algorithm>

namespace {

// Forcing persistence writes session cookies to disk too; otherwise only cookies with an expiry
// date outlast the profile.
void apply_storage(QWebEngineProfile &profile, const std::string &storage_folder, bool persist_session_cookies)
{
	const QString folder = QString::fromStdString(storage_folder);
	QDir().mkpath(folder);
	profile.setPersistentStoragePath(folder);
	profile.setCachePath(QDir(folder).filePath("cache"));
	profile.setPersistentCookiesPolicy(persist_session_cookies ? QWebEngineProfile::ForcePersistentCookies
								   : QWebEngineProfile::AllowPersistentCookies);
}

// Name, domain and path identify a cookie. The value is left out, so a new value for the same
// three counts as an update.
bool same_cookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
	return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

// A cookie for ".example.org" or "example.org" belongs to example.org and its subdomains.
bool cookie_matches_host(const QNetworkCookie &cookie, const QString &host)
{
	QString domain = cookie.domain();
	if (domain.startsWith('.'))
		domain.remove(0, 1);
	return host == domain || host.endsWith('.' + domain);
}

} // namespace

WebEngineCookieStore::WebEngineCookieStore(const std::string &name, const std::string &storage_folder,
					   bool persist_session_cookies)
	: engine_profile(std::make_unique<QWebEngineProfile>(QString::fromStdString(name)))
{
	apply_storage(*engine_profile, storage_folder, persist_session_cookies);

	QWebEngineCookieStore *cookies = engine_profile->cookieStore();
	QObject::connect(cookies, &QWebEngineCookieStore::cookieAdded, cookies, [this](const QNetworkCookie &cookie) {
		// A known cookie is overwritten in place, and the check below then finds it and adds
		// nothing, so each identity has one entry.
		std::replace_if(
			known_cookies.begin(), known_cookies.end(),
			[&](const QNetworkCookie &known) { return same_cookie(known, cookie); }, cookie);
		if (std::none_of(known_cookies.begin(), known_cookies.end(),
				 [&](const QNetworkCookie &known) { return same_cookie(known, cookie); }))
			known_cookies.push_back(cookie);
	});
	QObject::connect(cookies, &QWebEngineCookieStore::cookieRemoved, cookies, [this](const QNetworkCookie &cookie) {
		known_cookies.erase(
			std::remove_if(known_cookies.begin(), known_cookies.end(),
				       [&](const QNetworkCookie &known) { return same_cookie(known, cookie); }),
			known_cookies.end());
	});
	// Comes after the storage folder is set and the signals are connected, so that the cookies
	// already on disk reach the list.
	cookies->loadAllCookies();
}

// Defined here because the header only forward-declares the profile, and deleting it needs the
// full type.
WebEngineCookieStore::~WebEngineCookieStore() = default;

bool WebEngineCookieStore::DeleteCookies(const std::string &url, const std::string &name)
{
	QWebEngineCookieStore *cookies = engine_profile->cookieStore();
	if (url.empty() && name.empty()) {
		cookies->deleteAllCookies();
		return true;
	}
	const QString host = QUrl(QString::fromStdString(url)).host();
	// Loops over a copy, since a removal reported during the loop would erase from the list being
	// walked. An empty url or name matches everything: a name alone deletes that cookie on every
	// site.
	for (const QNetworkCookie &cookie : std::vector<QNetworkCookie>(known_cookies)) {
		if ((url.empty() || cookie_matches_host(cookie, host)) &&
		    (name.empty() || cookie.name() == QByteArray::fromStdString(name)))
			cookies->deleteCookie(cookie);
	}
	return true;
}

bool WebEngineCookieStore::SetStoragePath(const std::string &storage_path, bool persist_session_cookies)
{
	apply_storage(*engine_profile, storage_path, persist_session_cookies);
	return true;
}

bool WebEngineCookieStore::FlushStore()
{
	// Qt WebEngine writes its cookie database by itself, and completely when the profile
	// is destroyed at module unload; there is nothing to push here.
	return true;
}

void WebEngineCookieStore::CheckForCookie(const std::string &site, const std::string &cookie,
					  std::function<void(bool)> callback)
{
	if (!callback)
		return;
	const QString host = QUrl(QString::fromStdString(site)).host();
	const QByteArray name = QByteArray::fromStdString(cookie);
	// The answer is given before this method returns, from the cookies known at that moment.
	callback(std::any_of(known_cookies.begin(), known_cookies.end(), [&](const QNetworkCookie &known) {
		return known.name() == name && cookie_matches_host(known, host);
	}));
}
