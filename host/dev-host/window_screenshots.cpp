#include "window_screenshots.hpp"

#include "host_window.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPixmap>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

bool save_png(QWidget *widget, const QString &file)
{
	QSaveFile out(file);
	return out.open(QIODevice::WriteOnly) && widget->grab().save(&out, "PNG") && out.commit();
}

} // namespace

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
		if (save_png(window, file)) {
			if (!announced)
				std::printf("vexa-dev-host: screenshot saved to %s\n", file.toLocal8Bit().constData());
			announced = true;
		} else {
			std::printf("vexa-dev-host: could not save the screenshot to %s\n",
				    file.toLocal8Bit().constData());
		}
		std::fflush(stdout);
	}
	if (every_seconds > 0)
		timer->start(every_seconds * 1000);
}

DialogScreenshot::DialogScreenshot(HostWindow *window, const QString &file, int after_seconds, QObject *parent)
	: QObject(parent), window(window), file(file)
{
	QTimer::singleShot(after_seconds * 1000, this, &DialogScreenshot::open_dialog);
}

void DialogScreenshot::open_dialog()
{
	if (!window)
		return;
	QAction *entry = nullptr;
	for (QAction *action : window->tools_menu()->actions())
		if (action->text().startsWith(QStringLiteral("Vexa")))
			entry = action;
	if (!entry) {
		std::printf("vexa-dev-host: no settings dialog in the Tools menu\n");
		std::fflush(stdout);
		return;
	}
	// The dialog is modal: it is saved from inside its own event loop.
	QTimer::singleShot(0, this, &DialogScreenshot::save_when_shown);
	entry->trigger();
}

void DialogScreenshot::save_when_shown()
{
	auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
	if (!dialog || !dialog->isVisible()) {
		QTimer::singleShot(20, this, &DialogScreenshot::save_when_shown);
		return;
	}
	if (save_png(dialog, file))
		std::printf("vexa-dev-host: settings dialog saved to %s\n", file.toLocal8Bit().constData());
	else
		std::printf("vexa-dev-host: could not save the settings dialog to %s\n",
			    file.toLocal8Bit().constData());
	std::fflush(stdout);
	dialog->reject();
}
