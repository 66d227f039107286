#pragma once

#include <QString>

// A text of the interface in the language OBS runs in: its key's value in
// data/locale/<OBS's locale>.ini, else in en-US.ini, else the key itself.
QString interface_text(const char *key);
