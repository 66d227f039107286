#pragma once

#include "core/browser_panel.hpp"

#include <QWebEnginePage>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

// A page of a panel or of a popup it opened: opens popups only when allowed, and
// passes console messages to the log, named after the dock they came from.
class PanelPage : public QWebEnginePage {
	Q_OBJECT

public:
	PanelPage(QWebEngineProfile *profile, QObject *parent, const bool *allow_popups);

protected:
	QWebEnginePage *createWindow(WebWindowType type) override;
	void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
				      const QString &source) override;

private:
	// The panel's setting, shared by every popup opened from it.
	const bool *allow_popups;
};

// A browser panel as OBS's browser module makes one: the page exists only from the
// panel's first show on; until then addresses and scripts are only kept, and calls
// that need a page do nothing. The startup script runs when a main-frame load ends.
class WebEnginePanel : public QCefWidget {
	Q_OBJECT

public:
	WebEnginePanel(QWidget *parent, QWebEngineProfile *profile, const std::string &url);

	void setURL(const std::string &url) override;
	void setStartupScript(const std::string &script) override;
	void allowAllPopups(bool allow) override;
	void closeBrowser() override;
	void reloadPage() override;
	bool zoomPage(int direction) override;
	void executeJavaScript(const std::string &script) override;

	// Null until the panel was first shown.
	QWebEngineView *view() const { return engine_view; }

protected:
	void showEvent(QShowEvent *event) override;

private:
	void create_page();
	void loading_changed(const QWebEngineLoadingInfo &loading);

	QWebEngineProfile *profile;
	QString address;
	QString startup_script;
	QWebEngineView *engine_view = nullptr;
	PanelPage *page = nullptr;
	bool popups_allowed = false;
	// After closeBrowser the page stays blank: no more loads, no startup script.
	bool closed = false;
};
