#include "webengine_panel.hpp"

#include <util/base.h>

#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>

namespace {

constexpr char startup_script_name[] = "obs-browser-startup";
constexpr double zoom_step = 1.1;
constexpr double zoom_min = 0.25;
constexpr double zoom_max = 5.0;

int log_level(QWebEnginePage::JavaScriptConsoleMessageLevel level)
{
	switch (level) {
	case QWebEnginePage::ErrorMessageLevel:
		return LOG_WARNING;
	case QWebEnginePage::WarningMessageLevel:
	case QWebEnginePage::InfoMessageLevel:
		break;
	}
	return LOG_INFO;
}

} // namespace

PanelPage::PanelPage(QWebEngineProfile *profile, QObject *parent, const bool *allow_popups)
	: QWebEnginePage(profile, parent), allow_popups(allow_popups)
{
}

QWebEnginePage *PanelPage::createWindow(WebWindowType)
{
	if (!*allow_popups)
		return nullptr;
	// Login windows: a top-level window of its own, owned by the panel's view so it
	// never outlives the panel, and gone once the user or the page closes it.
	auto *owner = qobject_cast<QWidget *>(parent());
	auto *popup = new QWebEngineView(owner);
	popup->setWindowFlag(Qt::Window);
	popup->setAttribute(Qt::WA_DeleteOnClose);
	popup->resize(520, 680);
	auto *popup_page = new PanelPage(profile(), popup, allow_popups);
	popup->setPage(popup_page);
	connect(popup_page, &QWebEnginePage::windowCloseRequested, popup, &QWidget::close);
	connect(popup_page, &QWebEnginePage::titleChanged, popup, &QWidget::setWindowTitle);
	popup->show();
	return popup_page;
}

void PanelPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
					 const QString &source)
{
	blog(log_level(level), "[obs-browser] console: %s (%s:%d)", message.toUtf8().constData(),
	     source.toUtf8().constData(), line);
}

WebEnginePanel::WebEnginePanel(QWidget *parent, QWebEngineProfile *profile, const std::string &url) : QCefWidget(parent)
{
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	engine_view = new QWebEngineView(this);
	page = new PanelPage(profile, engine_view, &popups_allowed);
	engine_view->setPage(page);
	layout->addWidget(engine_view);
	connect(page, &QWebEnginePage::titleChanged, this, &QCefWidget::titleChanged);
	connect(page, &QWebEnginePage::urlChanged, this,
		[this](const QUrl &address) { emit urlChanged(address.toString()); });

	// The caller sets popups and the startup script right after creation, and the first
	// page must already run that script: it starts loading once control is back in the
	// event loop.
	const QString first_url = QString::fromStdString(url);
	QTimer::singleShot(0, this, [this, first_url] {
		if (first_load_pending)
			load(first_url);
	});
}

void WebEnginePanel::load(const QString &url)
{
	first_load_pending = false;
	page->load(QUrl(url));
}

void WebEnginePanel::setURL(const std::string &url)
{
	load(QString::fromStdString(url));
}

void WebEnginePanel::setStartupScript(const std::string &script)
{
	QWebEngineScriptCollection &scripts = page->scripts();
	for (const QWebEngineScript &old : scripts.find(startup_script_name))
		scripts.remove(old);
	QWebEngineScript startup;
	startup.setName(startup_script_name);
	startup.setSourceCode(QString::fromStdString(script));
	startup.setInjectionPoint(QWebEngineScript::DocumentCreation);
	startup.setWorldId(QWebEngineScript::MainWorld);
	startup.setRunsOnSubFrames(false);
	scripts.insert(startup);
}

void WebEnginePanel::allowAllPopups(bool allow)
{
	popups_allowed = allow;
}

void WebEnginePanel::closeBrowser()
{
	first_load_pending = false;
	page->triggerAction(QWebEnginePage::Stop);
	page->setUrl(QUrl("about:blank"));
}

void WebEnginePanel::reloadPage()
{
	page->triggerAction(QWebEnginePage::Reload);
}

bool WebEnginePanel::zoomPage(int direction)
{
	double factor = 1.0;
	if (direction > 0)
		factor = engine_view->zoomFactor() * zoom_step;
	else if (direction < 0)
		factor = engine_view->zoomFactor() / zoom_step;
	engine_view->setZoomFactor(std::clamp(factor, zoom_min, zoom_max));
	return true;
}

void WebEnginePanel::executeJavaScript(const std::string &script)
{
	page->runJavaScript(QString::fromStdString(script), QWebEngineScript::MainWorld);
}
