#pragma once

#include "docks/browser_panel.hpp"

#include <QWebEnginePage>

class QWebEngineProfile;
class QWebEngineView;

// A page of a panel or of a popup it opened: opens popups only when allowed, and
// passes console messages to the log.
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

	QWebEngineView *view() const { return engine_view; }

private:
	void load(const QString &url);

	QWebEngineView *engine_view;
	PanelPage *page;
	bool popups_allowed = false;
	// Set while the first address waits for the event loop.
	bool first_load_pending = true;
};
