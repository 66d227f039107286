// vexa-dev-host: plays the part of OBS's frontend around real libobs, with a browser
// module on Qt WebEngine, so the module's docks show live pages on this machine.

#include "dev_host_run.hpp"
#include "first_run_docks.hpp"
#include "standard_error_file.hpp"
#include "host_window.hpp"
#include "obs_host.hpp"
#include "page_reload_action.hpp"
#include "termination_signals.hpp"
#include "window_screenshots.hpp"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// The window's close button ends the run like OBS's quit, after the event loop is left.
class QuitOnClose : public QObject {
public:
	using QObject::QObject;

protected:
	// Queues the quit for the next pass of the event loop instead of calling it here, so the
	// window first handles the close event in full. The base class returns false, which lets the
	// event through.
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (event->type() == QEvent::Close)
			QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
		return QObject::eventFilter(watched, event);
	}
};

// Folds every bad value into -1, so the caller needs one test for all of them: "10" gives 10 and
// "0" gives 0, while "-3", "abc", "1.5" and an empty value give -1.
int seconds_option(const QCommandLineParser &parser, const QString &name)
{
	bool ok = false;
	const int value = parser.value(name).toInt(&ok);
	return ok && value >= 0 ? value : -1;
}

// What the command line asks for, in the form main uses it. An empty screenshot path means that no
// such picture is taken.
struct HostOptions {
	DevHostSetup setup;
	QString screenshot;
	QString dialog_screenshot;
	int screenshot_after = 0;
	int screenshot_every = 0;
	// -1 lets the run go on until it is ended by other means; 0 is a real value and closes the
	// window as soon as the event loop turns.
	int quit_after = -1;
	// 0 leaves the remote inspector off, which is why the option itself accepts only 1 to 65535.
	int devtools_port = 0;
	bool quiet = false;
};

// Reads the command line before anything needs a display, so that --help and a bad
// option are answered without one. Returns the exit code when the program ends here.
std::optional<int> parse_options(int &argc, char **argv, HostOptions &options)
{
	// Qt allows one application object at a time. This one ends with the function, before main
	// builds the QApplication.
	QCoreApplication parsing(argc, argv);
	QCoreApplication::setApplicationName("vexa-dev-host");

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
		{"locale", "The language OBS runs in (vexa's texts come from data/locale/LOCALE.ini).", "locale",
		 "en-US"},
		{"offline", "Serve local sample pages for the Twitch and VK Live chat addresses."},
		{"page-script",
		 "Use this file as vexa-obs.js: copied into the data folder before the module starts (without --data, "
		 "into FOLDER/data of --config, made from the tree's data folder).",
		 "file"},
		{"devtools", "Serve the browser engine's remote inspector on 127.0.0.1 at this port.", "port"},
		{"screenshot", "Save the window as a PNG to this file.", "file"},
		{"screenshot-after", "Seconds before the first screenshot.", "seconds", "10"},
		{"screenshot-every", "Seconds between further screenshots (0: only one).", "seconds", "0"},
		{"dialog-screenshot",
		 "Once, 2 seconds after the first screenshot, open the settings dialog from the Tools menu and save it as a PNG.",
		 "file"},
		{"quit-after", "Close the window after this many seconds.", "seconds"},
		{"quiet", "Keep the log and the browser engine's messages in the log file, off the terminal."},
	});
	// Does not return for --help or an unknown option: the parser prints its text and exits the
	// process itself.
	parser.process(parsing);

	options.screenshot_after = seconds_option(parser, "screenshot-after");
	options.screenshot_every = seconds_option(parser, "screenshot-every");
	// An absent option stands in as 0 here so that it passes the shared check below, and becomes
	// -1 afterwards. A given "5" stays 5, and a given "x" yields -1 and ends the program with code
	// 2.
	options.quit_after = parser.isSet("quit-after") ? seconds_option(parser, "quit-after") : 0;
	if (options.screenshot_after < 0 || options.screenshot_every < 0 || options.quit_after < 0) {
		std::fprintf(stderr, "vexa-dev-host: seconds must be whole numbers of 0 or more\n");
		return 2;
	}
	if (!parser.isSet("quit-after"))
		options.quit_after = -1;
	options.screenshot = parser.value("screenshot");
	options.dialog_screenshot = parser.value("dialog-screenshot");
	options.quiet = parser.isSet("quiet");
	// Made absolute because the log, the runtime folder and the copied data folder are all derived
	// from this path.
	options.setup.config_dir = QDir(parser.value("config")).absolutePath().toStdString();
	options.setup.data_folder = QDir(parser.value("data")).absolutePath().toStdString();
	options.setup.vexa_module = parser.value("module").toStdString();
	options.setup.browser_module = parser.value("browser").toStdString();
	options.setup.offline = parser.isSet("offline");
	if (parser.isSet("page-script")) {
		const QFileInfo page_script(parser.value("page-script"));
		if (!page_script.isFile() || !page_script.isReadable()) {
			std::fprintf(stderr, "vexa-dev-host: the page script %s is not a readable file\n",
				     parser.value("page-script").toLocal8Bit().constData());
			return 2;
		}
		options.setup.page_script = page_script.absoluteFilePath().toStdString();
		// The order of the two assignments matters: the default folder must be kept as the source
		// before the target replaces it. With --config /tmp/h the tree's data folder is copied to
		// /tmp/h/data and the script replaces vexa-obs.js there, so the tree's own file stays
		// untouched. With --data the script goes straight into the folder named.
		if (!parser.isSet("data")) {
			options.setup.data_source = options.setup.data_folder;
			options.setup.data_folder = options.setup.config_dir + "/data";
		}
	}
	if (parser.isSet("devtools")) {
		bool ok = false;
		options.devtools_port = parser.value("devtools").toInt(&ok);
		if (!ok || options.devtools_port < 1 || options.devtools_port > 65535) {
			std::fprintf(stderr, "vexa-dev-host: --devtools needs a port number from 1 to 65535\n");
			return 2;
		}
	}
	options.setup.locale = parser.value("locale").toStdString();

	// QApplication would abort the process when it finds no display. A platform chosen through
	// QT_QPA_PLATFORM, such as offscreen, needs neither display variable and passes.
	if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
	    qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
		std::fprintf(stderr,
			     "vexa-dev-host: no display (DISPLAY is not set); run it on one or under xvfb-run\n");
		return 1;
	}
	return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
	// Qt WebEngine shares OpenGL contexts with the widgets; this must precede the application.
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
	HostOptions options;
	if (const std::optional<int> exit_code = parse_options(argc, argv, options))
		return *exit_code;
	const DevHostSetup &setup = options.setup;
	const std::string log_file = setup.config_dir + "/logs/host.log";
	// Creates the configuration folder as well. Both the log file and the runtime folder need it
	// to exist, since neither of the steps that make them creates parent folders.
	QDir().mkpath(QString::fromStdString(setup.config_dir + "/logs"));
	use_runtime_folder_if_missing(setup.config_dir + "/runtime");
	// Declared before the application and the run, so it is destroyed after them and their
	// shutdown messages still reach the log.
	std::unique_ptr<StandardErrorToFile> engine_output;
	if (options.quiet)
		engine_output = std::make_unique<StandardErrorToFile>(log_file);
	else
		qputenv("VEXA_HOST_ECHO_LOG", "1");

	// Read by the engine when it starts, with the first page.
	if (options.devtools_port)
		qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + QByteArray::number(options.devtools_port));

	QApplication app(argc, argv);
	QApplication::setApplicationName("vexa-dev-host");
	// Closing a window must not end the loop by itself; that is left to the close filter and the
	// termination signals.
	QApplication::setQuitOnLastWindowClosed(false);

	// Needs the application object, which becomes the parent of the notifier that watches the
	// signal pipe.
	quit_on_termination_signals();
	DevHostRun run;
	std::string error;
	if (!run.start(setup, error)) {
		// Gives the terminal its stream back first; with --quiet the reason for the failure would
		// otherwise go only to the log.
		engine_output.reset();
		std::fprintf(stderr, "vexa-dev-host: %s (log in %s)\n", error.c_str(), log_file.c_str());
		return 1;
	}
	HostWindow *window = host::window();
	if (run.first_run())
		place_new_docks(*window);
	add_page_reload_action(*window);
	std::printf("vexa-dev-host: configuration in %s, log in %s%s\n", setup.config_dir.c_str(), log_file.c_str(),
		    setup.offline ? ", offline chat pages" : "");
	if (!setup.page_script.empty())
		std::printf("vexa-dev-host: page script %s, copied to %s/vexa-obs.js (read when the module starts)\n",
			    setup.page_script.c_str(), setup.data_folder.c_str());
	std::printf("vexa-dev-host: F5 or Docks > Reload Pages reloads both chat pages\n");
	if (options.devtools_port)
		std::printf(
			"vexa-dev-host: page inspector on http://127.0.0.1:%d (open it in a Chromium-based browser)\n",
			options.devtools_port);
	// Standard output is buffered in blocks when it is piped, and these lines would then wait
	// there while the event loop runs.
	std::fflush(stdout);

	QuitOnClose quit_on_close;
	window->installEventFilter(&quit_on_close);
	std::unique_ptr<WindowScreenshots> screenshots;
	if (!options.screenshot.isEmpty())
		screenshots = std::make_unique<WindowScreenshots>(window, options.screenshot, options.screenshot_after,
								  options.screenshot_every);
	std::unique_ptr<DialogScreenshot> dialog_screenshot;
	// With the default of 10 seconds the dialog opens at 12. The delay counts from here and does
	// not depend on --screenshot being given.
	if (!options.dialog_screenshot.isEmpty())
		dialog_screenshot = std::make_unique<DialogScreenshot>(window, options.dialog_screenshot,
								       options.screenshot_after + 2);
	// Goes through the window's close event, so a timed end takes the same path as the close
	// button.
	if (options.quit_after >= 0)
		QTimer::singleShot(options.quit_after * 1000, window, &QWidget::close);

	app.exec();
	// Both objects work on the window from timers, so they go before close() destroys it.
	dialog_screenshot.reset();
	screenshots.reset();
	// Called while the QApplication still exists. The destructor calls it again and then finds
	// nothing running.
	run.close();
	return 0;
}
