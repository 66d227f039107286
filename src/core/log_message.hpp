#pragma once

#include <util/base.h>

#if defined(__GNUC__) || defined(__clang__)
#define VEXA_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define VEXA_PRINTF_FORMAT(format_index, first_argument)
#endif

// printf-style line in the OBS log, prefixed with "[vexa] ".
void log_message(int level, const char *format, ...) VEXA_PRINTF_FORMAT(2, 3);
