/*
 * Writes prefixed lines to the OBS log, or collects them per thread while a HeldLog lives. Held
 * text is expanded at once but gets its prefix only when write_held_lines sends it back through
 * log_message.
 */
#include "core/log_message.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace {
constexpr char module_name[] = "vexa";
constexpr size_t prefix_length = sizeof(module_name) - 1 + 3; // "[vexa] "

thread_local std::vector<HeldLogLine> *held_lines = nullptr;

void hold_line(int level, const char *format, va_list args)
{
	// Measuring uses up a va_list, so it works on a copy and args stays whole for the second pass.
	va_list measure;
	va_copy(measure, args);
	const int length = std::vsnprintf(nullptr, 0, format, measure);
	va_end(measure);
	if (length < 0)
		return;
	std::string text(static_cast<size_t>(length), '\0');
	std::vsnprintf(text.data(), text.size() + 1, format, args);
	held_lines->push_back({level, std::move(text)});
}

} // namespace

void log_message(int level, const char *format, ...)
{
	if (held_lines) {
		va_list args;
		va_start(args, format);
		hold_line(level, format, args);
		va_end(args);
		return;
	}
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

HeldLog::HeldLog(std::vector<HeldLogLine> &lines) : outer(held_lines)
{
	held_lines = &lines;
}

HeldLog::~HeldLog()
{
	// Hands the thread back to the enclosing HeldLog, so nested ones must end in reverse order.
	held_lines = outer;
}

void write_held_lines(const std::vector<HeldLogLine> &lines)
{
	// The text goes through "%s" because percent signs in it would otherwise be read as
	// directives.
	for (const HeldLogLine &line : lines)
		log_message(line.level, "%s", line.text.c_str());
}
