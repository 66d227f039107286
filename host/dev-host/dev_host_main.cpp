// vexa-dev-host: plays the part of OBS's frontend around real libobs, with a browser
// module on Qt WebEngine, so the module's docks show live pages on this machine.

#include "dev_host_run.hpp"
#include "first_run_docks.hpp"
#include "host_window.hpp"
#include "obs_host.hpp"
#include "termination_signals.hpp"
#include "window_screenshots.hpp"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// The window's close button ends the run like OBS's quit, after the event loop is left.
class QuitOnClose : public QObject {
public:
	using QObject::QObject;

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (event->type() == QEvent::Close)
			QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
		return QObject::eventFilter(watched, event);
	}
};

int seconds_option(const QCommandLineParser &parser, const QString &name)
{
	bool ok = false;
	const int value = parser.value(name).toInt(&ok);
	return ok && value >= 0 ? value : -1;
}

} // namespace

int main(int argc, char **argv)
{
	// Qt WebEngine shares OpenGL contexts with the widgets; this must precede the application.
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
	QApplication app(argc, argv);
	QApplication::setApplicationName("vexa-dev-host");
	QApplication::setQuitOnLastWindowClosed(false);

	QCommandLineParser parser;
	parser.setApplicationDescription("Development host for the Vexa OBS module on Qt WebEngine.");
	parser.addHelpOption();
	const QString default_config =
		QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("vexa-dev-host");
	parser.addOptions({
		{"config", "OBS configuration folder of this host.", "folder", default_config},
		{"data", "vexa's data folder (holds vexa-obs.js).", "folder", VEXA_SOURCE_DATA_DIR},
		{"module", "The vexa module file.", "file", VEXA_MODULE_FILE},
		{"browser", "The browser module file (obs-browser on Qt WebEngine).", "file",
		 VEXA_WEBENGINE_BROWSER_FILE},
		{"offline", "Serve local sample pages for the Twitch and VK Live chat addresses."},
		{"screenshot", "Save the window as a PNG to this file.", "file"},
		{"screenshot-after", "Seconds before the first screenshot.", "seconds", "10"},
		{"screenshot-every", "Seconds between further screenshots (0: only one).", "seconds", "0"},
		{"quit-after", "Close the window after this many seconds.", "seconds"},
		{"quiet", "Do not echo the log to the terminal."},
	});
	parser.process(app);

	const int screenshot_after = seconds_option(parser, "screenshot-after");
	const int screenshot_every = seconds_option(parser, "screenshot-every");
	const int quit_after = parser.isSet("quit-after") ? seconds_option(parser, "quit-after") : 0;
	if (screenshot_after < 0 || screenshot_every < 0 || quit_after < 0) {
		std::fprintf(stderr, "vexa-dev-host: seconds must be whole numbers of 0 or more\n");
		return 2;
	}
	if (!parser.isSet("quiet"))
		qputenv("VEXA_HOST_ECHO_LOG", "1");

	DevHostSetup setup;
	setup.config_dir = QDir(parser.value("config")).absolutePath().toStdString();
	setup.data_folder = QDir(parser.value("data")).absolutePath().toStdString();
	setup.vexa_module = parser.value("module").toStdString();
	setup.browser_module = parser.value("browser").toStdString();
	setup.offline = parser.isSet("offline");

	quit_on_termination_signals();
	DevHostRun run;
	std::string error;
	if (!run.start(setup, error)) {
		std::fprintf(stderr, "vexa-dev-host: %s\n", error.c_str());
		return 1;
	}
	HostWindow *window = host::window();
	if (run.first_run())
		place_new_docks(*window);
	std::printf("vexa-dev-host: configuration in %s, log in %s/logs/host.log%s\n", setup.config_dir.c_str(),
		    setup.config_dir.c_str(), setup.offline ? ", offline chat pages" : "");
	std::fflush(stdout);

	QuitOnClose quit_on_close;
	window->installEventFilter(&quit_on_close);
	std::unique_ptr<WindowScreenshots> screenshots;
	if (parser.isSet("screenshot"))
		screenshots = std::make_unique<WindowScreenshots>(window, parser.value("screenshot"), screenshot_after,
								  screenshot_every);
	if (parser.isSet("quit-after"))
		QTimer::singleShot(quit_after * 1000, window, &QWidget::close);

	app.exec();
	screenshots.reset();
	run.close();
	return 0;
}
