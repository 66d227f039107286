#pragma once

#include <util/base.h>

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
