#include "window_screenshots.hpp"

#include "host_window.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

enum class Saved { written, unchanged, failed };

// The check time in the dialog's status line ("22.12 07:23") changes on every run.
const QRegularExpression &check_time()
{
	static const QRegularExpression pattern(R"(\d{1,2}[./-]\d{1,2}[ ,]+\d{1,2}:\d{2})");
	return pattern;
}

// Where a label of `top` shows a check time: from the time's first character to the
// label's right edge, in the coordinates of `top`.
QRect check_time_area(QWidget *top)
{
	for (QLabel *label : top->findChildren<QLabel *>()) {
		const QRegularExpressionMatch time = check_time().match(label->text());
		if (!time.hasMatch() || !label->isVisible())
			continue;
		const QRect inside = label->contentsRect();
		const int start = label->fontMetrics().horizontalAdvance(label->text().left(time.capturedStart()));
		const QRect area(inside.left() + label->margin() + start, inside.top(), inside.width() - start,
				 inside.height());
		return QRect(label->mapTo(top, area.topLeft()), area.size());
	}
	return {};
}

bool same_picture(QImage old, QImage now, const QRect &ignored)
{
	if (old.size() != now.size())
		return false;
	old = old.convertToFormat(QImage::Format_ARGB32);
	now = now.convertToFormat(QImage::Format_ARGB32);
	if (!ignored.isEmpty()) {
		QPainter(&old).fillRect(ignored, Qt::black);
		QPainter(&now).fillRect(ignored, Qt::black);
	}
	return old == now;
}

// A picture equal to the one already in `file` (apart from `ignored`) leaves the file
// as it is: the PNG encoder's bytes are not the same from run to run even when the
// pixels are, and a committed picture should change only when what it shows does.
Saved save_png(QWidget *widget, const QString &file, const QRect &ignored = {})
{
	const QImage picture = widget->grab().toImage();
	if (QFileInfo::exists(file) && same_picture(QImage(file), picture, ignored))
		return Saved::unchanged;
	QSaveFile out(file);
	return out.open(QIODevice::WriteOnly) && picture.save(&out, "PNG") && out.commit() ? Saved::written
											   : Saved::failed;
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
		const Saved saved = save_png(window, file);
		if (saved == Saved::failed)
			std::printf("vexa-dev-host: could not save the screenshot to %s\n",
				    file.toLocal8Bit().constData());
		else if (!announced)
			std::printf(saved == Saved::written ? "vexa-dev-host: screenshot saved to %s\n"
							    : "vexa-dev-host: screenshot unchanged, %s kept\n",
				    file.toLocal8Bit().constData());
		announced = announced || saved != Saved::failed;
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
	switch (save_png(dialog, file, check_time_area(dialog))) {
	case Saved::written:
		std::printf("vexa-dev-host: settings dialog saved to %s\n", file.toLocal8Bit().constData());
		break;
	case Saved::unchanged:
		std::printf("vexa-dev-host: settings dialog unchanged but for the check time, %s kept\n",
			    file.toLocal8Bit().constData());
		break;
	case Saved::failed:
		std::printf("vexa-dev-host: could not save the settings dialog to %s\n",
			    file.toLocal8Bit().constData());
		break;
	}
	std::fflush(stdout);
	dialog->reject();
}
