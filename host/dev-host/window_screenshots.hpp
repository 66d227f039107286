#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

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
