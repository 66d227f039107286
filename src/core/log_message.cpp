#include "core/log_message.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr char module_name[] = "vexa";
constexpr size_t prefix_length = sizeof(module_name) - 1 + 3; // "[vexa] "
} // namespace

void log_message(int level, const char *format, ...)
{
	// The prefix is glued onto the format itself so that blogva expands the
	// caller's directives once, in a single line.
	const size_t format_length = std::strlen(format);
	const size_t size = prefix_length + format_length + 1;
	std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
	if (!buffer)
		return;
	std::snprintf(buffer.get(), size, "[%s] %s", module_name, format);

	va_list args;
	va_start(args, format);
	blogva(level, buffer.get(), args);
	va_end(args);
}
