/*
 * Drives one libobs run for a test and pumps the Qt event loop while the test waits. Constructing
 * an ObsRun starts libobs; the modules are then loaded, finish_loading() completes the start, and
 * close() or the destructor ends the run.
 */
#include "obs_run.hpp"

#include <util/platform.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <stdexcept>

namespace fs = std::filesystem;

ObsRun::ObsRun(const fs::path &config_dir, const std::string &locale) : config(config_dir)
{
	if (!host::start(config.u8string(), locale))
		throw std::runtime_error("libobs did not start");
}

ObsRun::~ObsRun()
{
	close();
}

RecordingBrowserControl *ObsRun::load_browser(const std::string &variant)
{
	const fs::path binary = fs::path(VEXA_RECORDING_BROWSER_DIR) / variant / "obs-browser.so";
	obs_module_t *module = host::load_module(binary.string(), fs::path(VEXA_RECORDING_BROWSER_DIR).string());
	if (!module)
		throw std::runtime_error("the recording browser module did not load");
	// The control function is looked up by name at run time in the loaded library. A module
	// without it gives a null control instead of an exception, so callers check the result.
	auto get_control = reinterpret_cast<recording_browser_control_fn>(
		os_dlsym(obs_get_module_lib(module), "recording_browser_control"));
	control = get_control ? get_control() : nullptr;
	return control;
}

obs_module_t *ObsRun::load_vexa(const fs::path &data_folder)
{
	vexa_module = host::load_module(VEXA_MODULE_FILE, data_folder.u8string());
	if (!vexa_module)
		throw std::runtime_error("vexa did not load");
	return vexa_module;
}

void ObsRun::finish_loading()
{
	host::finish_loading();
}

// May be called repeatedly: the destructor calls it again after an explicit close. The browser
// control is deliberately left set.
void ObsRun::close()
{
	if (host::running())
		host::close();
	vexa_module = nullptr;
}

fs::path ObsRun::vexa_config_folder() const
{
	return config / "plugin_config" / "vexa";
}

// The condition is tested before the clock, so one that already holds returns true without running
// any event.
bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
	QElapsedTimer timer;
	timer.start();
	while (!done()) {
		if (timer.elapsed() > timeout.count())
			return false;
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
		QThread::msleep(2);
	}
	return true;
}

// Keeps going for the whole duration even when no event is pending, which gives timers and late
// events time to arrive.
void process_events(std::chrono::milliseconds duration)
{
	QElapsedTimer timer;
	timer.start();
	while (timer.elapsed() < duration.count())
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
