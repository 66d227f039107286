#include "window_screenshots.hpp"

#include <QPixmap>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

WindowScreenshots::WindowScreenshots(QWidget *window, const QString &file, int after_seconds, int every_seconds,
				     QObject *parent)
	: QObject(parent), window(window), file(file), every_seconds(every_seconds), timer(new QTimer(this))
{
	timer->setSingleShot(true);
	connect(timer, &QTimer::timeout, this, &WindowScreenshots::save);
	timer->start(after_seconds * 1000);
}

void WindowScreenshots::save()
{
	if (window) {
		QSaveFile out(file);
		if (out.open(QIODevice::WriteOnly) && window->grab().save(&out, "PNG") && out.commit()) {
			if (!announced)
				std::printf("vexa-dev-host: screenshot saved to %s\n", file.toLocal8Bit().constData());
			announced = true;
		} else {
			std::fprintf(stderr, "vexa-dev-host: could not save the screenshot to %s\n",
				     file.toLocal8Bit().constData());
		}
		std::fflush(stdout);
	}
	if (every_seconds > 0)
		timer->start(every_seconds * 1000);
}
