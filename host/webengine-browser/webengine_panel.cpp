/*
 * A panel gathers its address, startup script and popup setting in members until its first show,
 * when it builds a view and a page and loads the address. From then on new addresses load at once,
 * and the startup script runs after each load that ends with a document. Closing is final: it
 * blanks the page and blocks later loads through the panel. Pages and popups hang below the panel
 * in Qt's object tree, which frees them with it and lets console messages be traced to their dock.
 */
#include "webengine_panel.hpp"

#include <util/base.h>

#include <QDockWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>

namespace {

constexpr double zoom_step = 1.1;
constexpr double zoom_min = 0.25;
constexpr double zoom_max = 5.0;

// Run as each main-frame load starts: a page inside OBS must not close its panel.
constexpr char close_guard_name[] = "obs-browser-close-guard";
constexpr char close_guard[] =
	"window.close = function () { console.log('window.close() ignored: the page is in a browser panel'); };";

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

// The id of the dock a page's view sits in (popups are children of the panel's view).
QString dock_of(QObject *object)
{
	// From a popup's page the walk goes through the popup, the panel's view and the panel up to
	// the dock.
	for (; object; object = object->parent())
		if (auto *dock = qobject_cast<QDockWidget *>(object))
			return dock->objectName();
	return QStringLiteral("no dock");
}

QWebEngineScript main_frame_script(const char *name, const QString &source,
				   QWebEngineScript::InjectionPoint injection_point)
{
	QWebEngineScript script;
	script.setName(QString::fromLatin1(name));
	script.setSourceCode(source);
	script.setInjectionPoint(injection_point);
	// The page's own world is needed here: a function replaced in an isolated world would leave
	// the page's window.close as it was.
	script.setWorldId(QWebEngineScript::MainWorld);
	script.setRunsOnSubFrames(false);
	return script;
}

} // namespace

PanelPage::PanelPage(QWebEngineProfile *profile, QObject *parent, const bool *allow_popups)
	: QWebEnginePage(profile, parent), allow_popups(allow_popups)
{
}

// Returning null refuses the window; otherwise the engine opens the requested address in the
// returned page. The setting is read through the pointer at each request, so a change also applies
// to pages already open.
QWebEnginePage *PanelPage::createWindow(WebWindowType)
{
	if (!*allow_popups)
		return nullptr;
	// Login windows: a top-level window of its own, owned by the panel's view so it
	// never outlives the panel, and gone once the user or the page closes it.
	auto *owner = qobject_cast<QWidget *>(parent());
	auto *popup = new QWebEngineView(owner);
	// Without this flag a view with a parent would be drawn inside that parent instead of as its
	// own window.
	popup->setWindowFlag(Qt::Window);
	popup->setAttribute(Qt::WA_DeleteOnClose);
	popup->resize(520, 680);
	auto *popup_page = new PanelPage(profile(), popup, allow_popups);
	popup->setPage(popup_page);
	// The close guard is added only to the panel's page, so a login page in a popup can still
	// close itself.
	connect(popup_page, &QWebEnginePage::windowCloseRequested, popup, &QWidget::close);
	connect(popup_page, &QWebEnginePage::titleChanged, popup, &QWidget::setWindowTitle);
	popup->show();
	return popup_page;
}

void PanelPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
					 const QString &source)
{
	blog(log_level(level), "[obs-browser] [%s] console: %s (%s:%d)", dock_of(parent()).toUtf8().constData(),
	     message.toUtf8().constData(), source.toUtf8().constData(), line);
}

WebEnginePanel::WebEnginePanel(QWidget *parent, QWebEngineProfile *profile, const std::string &url)
	: QCefWidget(parent), profile(profile), address(QString::fromStdString(url))
{
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
}

void WebEnginePanel::showEvent(QShowEvent *event)
{
	QCefWidget::showEvent(event);
	// Show events come again whenever the panel reappears, but the page is made once. A panel
	// closed before its first show never gets one.
	if (!page && !closed)
		create_page();
}

void WebEnginePanel::create_page()
{
	engine_view = new QWebEngineView(this);
	page = new PanelPage(profile, engine_view, &popups_allowed);
	// The guard and the signal connections are in place before the load at the end, so the first
	// document is covered too.
	page->scripts().insert(main_frame_script(close_guard_name, QString::fromLatin1(close_guard),
						 QWebEngineScript::DocumentCreation));
	engine_view->setPage(page);
	layout()->addWidget(engine_view);
	connect(page, &QWebEnginePage::titleChanged, this, &QCefWidget::titleChanged);
	connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) { emit urlChanged(url.toString()); });
	connect(page, &QWebEnginePage::loadingChanged, this, &WebEnginePanel::loading_changed);
	page->load(QUrl(address));
}

void WebEnginePanel::loading_changed(const QWebEngineLoadingInfo &loading)
{
	// The end of a main-frame load that showed a document (an error page included): the
	// page's own scripts and its load event are done by now.
	const bool ended = loading.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
			   (loading.status() == QWebEngineLoadingInfo::LoadFailedStatus && loading.isErrorPage());
	// A stopped load that shows no error page does not count. The script is read now, so one set
	// during the load is the one that runs.
	if (ended && !closed && !startup_script.isEmpty())
		page->runJavaScript(startup_script, QWebEngineScript::MainWorld);
}

void WebEnginePanel::setURL(const std::string &url)
{
	// Kept even without a page: the first show loads the last address given.
	address = QString::fromStdString(url);
	if (page && !closed)
		page->load(QUrl(address));
}

void WebEnginePanel::setStartupScript(const std::string &script)
{
	// A page already loaded is not touched; the script takes effect when the next load ends.
	startup_script = QString::fromStdString(script);
}

void WebEnginePanel::allowAllPopups(bool allow)
{
	popups_allowed = allow;
}

void WebEnginePanel::closeBrowser()
{
	// Set before the blank page loads, because the end of that load also reaches loading_changed
	// and would run the startup script there.
	closed = true;
	if (!page)
		return;
	page->triggerAction(QWebEnginePage::Stop);
	page->setUrl(QUrl("about:blank"));
}

void WebEnginePanel::reloadPage()
{
	if (page && !closed)
		page->triggerAction(QWebEnginePage::Reload);
}

bool WebEnginePanel::zoomPage(int direction)
{
	if (!engine_view)
		return false;
	// Zero resets the zoom to 1.0. Steps multiply, so two steps in give 1.21, and a step from 4.8
	// would give 5.28 and is held at 5.0.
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
	// Before the first show the script is dropped, not kept for later as the startup script is.
	if (page)
		page->runJavaScript(QString::fromStdString(script), QWebEngineScript::MainWorld);
}
