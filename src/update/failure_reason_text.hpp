#pragma once

#include <QString>

// A failed check's error as the dialog shows it, in the language OBS runs in. The error
// is a reason of failure_reasons.hpp, possibly followed by " " and a status or by
// " (код N)"; the reason and the code's words are translated, the rest is kept. An error
// that starts with no known reason is shown as it is.
QString failure_reason_text(const QString &error);
