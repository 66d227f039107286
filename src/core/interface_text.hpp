#pragma once

#include <QString>

class QDateTime;

// A text of the interface in the language OBS runs in: its key's value in
// data/locale/<OBS's locale>.ini, else in en-US.ini, else the key itself.
QString interface_text(const char *key);

// A date and time in the short form of the language OBS runs in (an invalid one is empty).
QString interface_date_time(const QDateTime &time);
