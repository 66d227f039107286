#include "update/failure_reason_text.hpp"

#include "core/interface_text.hpp"
#include "update/failure_reasons.hpp"

#include <QRegularExpression>

QString failure_reason_text(const QString &error)
{
	// The longest reason that is the whole first part of the error, so that a reason
	// that begins another one never takes its place.
	const failure_reason::KeyedReason *found = nullptr;
	qsizetype found_size = 0;
	for (const failure_reason::KeyedReason &entry : failure_reason::keyed_reasons) {
		const QString reason = QString::fromUtf8(entry.reason);
		if (reason.size() <= found_size || !error.startsWith(reason))
			continue;
		if (error.size() == reason.size() || error.at(reason.size()) == QLatin1Char(' ')) {
			found = &entry;
			found_size = reason.size();
		}
	}
	if (!found)
		return error;

	QString rest = error.mid(found_size);
	const QRegularExpression code(QStringLiteral("^ \\(код (\\d+)\\)$"));
	const QRegularExpressionMatch match = code.match(rest);
	if (match.hasMatch())
		rest = QLatin1Char(' ') + interface_text(failure_reason::code_key).arg(match.captured(1));
	return interface_text(found->key) + rest;
}
