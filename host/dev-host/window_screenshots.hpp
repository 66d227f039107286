#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class HostWindow;
class QTimer;
class QWidget;

// Saves the window as a PNG after a delay and then, if asked, again at an interval,
// so a run without a display can be looked at. Each file is replaced whole.
class WindowScreenshots : public QObject {
	Q_OBJECT

public:
	WindowScreenshots(QWidget *window, const QString &file, int after_seconds, int every_seconds,
			  QObject *parent = nullptr);

private:
	void save();

	QPointer<QWidget> window;
	QString file;
	int every_seconds;
	bool announced = false;
	QTimer *timer;
};

// Opens the module's entry of the Tools menu once, after a delay, saves the dialog it
// shows as a PNG and closes the dialog again.
class DialogScreenshot : public QObject {
	Q_OBJECT

public:
	DialogScreenshot(HostWindow *window, const QString &file, int after_seconds, QObject *parent = nullptr);

private:
	void open_dialog();
	void save_when_shown();

	QPointer<HostWindow> window;
	QString file;
};
