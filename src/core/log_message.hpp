#pragma once

#include <util/base.h>

#include <string>
#include <vector>

// libobs expands the line with the C runtime OBS is built with, whose printf is C99's
// (%zu included) also on Windows; MinGW's own "printf" check would hold it to the old msvcrt's.
#if defined(__MINGW32__)
#define VEXA_PRINTF_FORMAT(format_index, first_argument) \
	__attribute__((format(gnu_printf, format_index, first_argument)))
#elif defined(__GNUC__) || defined(__clang__)
#define VEXA_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define VEXA_PRINTF_FORMAT(format_index, first_argument)
#endif

// printf-style line in the OBS log, prefixed with "[vexa] ".
void log_message(int level, const char *format, ...) VEXA_PRINTF_FORMAT(2, 3);

// A line logged while held, to be written later.
struct HeldLogLine {
	int level;
	std::string text;
};

// While it lives, the lines its thread logs are held in `lines` instead of written: a thread
// that prepares work ahead of time has them written when its work is taken up, where they
// would have come without it.
class HeldLog {
public:
	explicit HeldLog(std::vector<HeldLogLine> &lines);
	~HeldLog();
	HeldLog(const HeldLog &) = delete;
	HeldLog &operator=(const HeldLog &) = delete;

private:
	std::vector<HeldLogLine> *outer;
};

void write_held_lines(const std::vector<HeldLogLine> &lines);
