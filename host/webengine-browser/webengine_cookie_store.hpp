#pragma once

#include "core/browser_panel.hpp"

#include <QNetworkCookie>

#include <memory>
#include <string>
#include <vector>

class QWebEngineProfile;

// A cookie store is one disk-based Qt WebEngine profile: cookies, local storage and
// cache of every panel created with it live in `storage_folder`.
class WebEngineCookieStore : public QCefCookieManager {
public:
	WebEngineCookieStore(const std::string &name, const std::string &storage_folder, bool persist_session_cookies);
	~WebEngineCookieStore() override;

	bool DeleteCookies(const std::string &url, const std::string &name) override;
	bool SetStoragePath(const std::string &storage_path, bool persist_session_cookies) override;
	bool FlushStore() override;
	void CheckForCookie(const std::string &site, const std::string &cookie,
			    std::function<void(bool)> callback) override;

	QWebEngineProfile *profile() const { return engine_profile.get(); }

private:
	std::unique_ptr<QWebEngineProfile> engine_profile;
	// Qt WebEngine has no cookie query; the store reports every cookie it loads or sets.
	std::vector<QNetworkCookie> known_cookies;
};
