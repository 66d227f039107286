// POSIX signals turned into a quit of the Qt event loop through a pipe, since a signal
// handler may do almost nothing itself.

#include "termination_signals.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t signals_seen = 0;

void on_signal(int number)
{
	if (signals_seen++ > 0) {
		std::signal(number, SIG_DFL);
		std::raise(number);
		return;
	}
	const char byte = 1;
	[[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
}

} // namespace

void quit_on_termination_signals()
{
	if (pipe(signal_pipe) != 0)
		return;
	fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK);
	auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
	QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
		char byte;
		[[maybe_unused]] const ssize_t got = read(signal_pipe[0], &byte, 1);
		notifier->setEnabled(false);
		QCoreApplication::quit();
	});
	struct sigaction action {};
	action.sa_handler = on_signal;
	sigemptyset(&action.sa_mask);
	for (int number : {SIGINT, SIGTERM, SIGHUP})
		sigaction(number, &action, nullptr);
}
