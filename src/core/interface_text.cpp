#include "core/interface_text.hpp"

#include <obs-module.h>

#include <QDateTime>
#include <QLocale>

QString interface_text(const char *key)
{
	return QString::fromUtf8(obs_module_text(key));
}

QString interface_date_time(const QDateTime &time)
{
	QLocale locale(QString::fromUtf8(obs_get_locale()));
	// A language Qt does not know comes as Qt's C locale, whose short form is a long one
	// with seconds; its texts are the English ones, and so is its time.
	if (locale.language() == QLocale::C)
		locale = QLocale(QLocale::English, QLocale::UnitedStates);
	// Russian readers have always had the day and month alone; the language's own short
	// form would add the year.
	if (locale.language() == QLocale::Russian)
		return time.toString(QStringLiteral("dd.MM HH:mm"));
	return locale.toString(time, QLocale::ShortFormat);
}
