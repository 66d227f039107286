#include "engine_environment.hpp"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Chromium's own services (updates, sync, metrics, safe-browsing lists) would otherwise
// open connections of their own at start and in the background.
constexpr const char *quiet_switches[] = {
	"--disable-background-networking",
	"--disable-component-update",
	"--disable-sync",
	"--disable-domain-reliability",
	"--no-first-run",
	"--no-pings",
};

bool running_as_root()
{
#ifndef _WIN32
	return geteuid() == 0;
#else
	return false;
#endif
}

} // namespace

void prepare_engine_environment()
{
	QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
	const QList<QByteArray> present = flags.split(' ');
	for (const char *flag : quiet_switches) {
		if (present.contains(flag))
			continue;
		if (!flags.isEmpty())
			flags += ' ';
		flags += flag;
	}
	qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

	// Chromium refuses to start its sandbox as root; everyone else keeps it.
	if (running_as_root())
		qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
