// How long OBS's interface thread stands still, measured on its event loop: the largest
// gap between two of its turns while a new database arrives through the module's own
// trigger, worker and handler, and while the dialog changes the Twitch login, each with
// two open docks whose panels keep their copies and a database at the cap. Beside each,
// its floor: the panel calls alone, with texts of the same sizes.

#include "bench_support.hpp"
#include "loopback_server.hpp"

#include "core/plugin_state.hpp"
#include "core/chat_sites.hpp"
#include "settings/settings_dialog.hpp"
#include "update/download_preparation.hpp"
#include "update/update_check.hpp"
#include "update/update_result.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

const std::string first_head(40, 'a');
const std::string second_head(40, 'b');

// A panel as OBS's is: besides its copy of the startup script it copies each script it
// runs on its way to the page.
class CopyingPanel : public KeepingPanel {
public:
	void setURL(const std::string &url) override { address = url; }
	void reloadPage() override { ++reloads; }
	void executeJavaScript(const std::string &script) override
	{
		last_script.assign(script.data(), script.size());
		KeepingPanel::executeJavaScript(script);
	}

	heap_counter::ApartString last_script;
	std::string address;
	size_t reloads = 0;
};

std::string twitch_address(const std::string &login)
{
	return chat_address(twitch_site, login);
}

std::string vk_address(const std::string &name)
{
	return chat_address(vk_site, name);
}

// Both docks open and docked, with their pages at the channels' addresses.
class TwoDocks {
public:
	TwoDocks()
	{
		PluginState &state = plugin_state;
		state.channels = {"vexa_streamer", "vexa_streamer"};
		state.page_script = sample_page_script();
		state.twitch_dock.container = &twitch;
		state.twitch_dock.browser = &twitch;
		state.twitch_dock.url = twitch_address("vexa_streamer");
		state.vk_dock.container = &vk;
		state.vk_dock.browser = &vk;
		state.vk_dock.url = vk_address("vexa_streamer");
	}
	~TwoDocks()
	{
		PluginState &state = plugin_state;
		for (ChatDock *dock : {&state.twitch_dock, &state.vk_dock}) {
			dock->container = nullptr;
			dock->browser = nullptr;
			dock->url.clear();
		}
		state.data_call.reset();
		state.data_size = 0;
		state.releaser.wait();
	}
	TwoDocks(const TwoDocks &) = delete;
	TwoDocks &operator=(const TwoDocks &) = delete;

	CopyingPanel twitch;
	CopyingPanel vk;
};

// The largest gap between two turns of this thread's event loop from `operate`, run on
// it, until `done` holds: the longest OBS's window would have stood still.
std::optional<double> largest_stall(const std::function<void()> &operate, const std::function<bool()> &done)
{
	QEventLoop loop;
	QTimer turns;
	turns.setInterval(0);
	Clock::time_point last = Clock::now();
	double largest = 0;
	bool finished = false;
	QObject::connect(&turns, &QTimer::timeout, [&] {
		const Clock::time_point now = Clock::now();
		largest = std::max(largest, std::chrono::duration<double>(now - last).count());
		last = now;
		if (done()) {
			finished = true;
			loop.quit();
		}
	});
	QTimer give_up;
	give_up.setSingleShot(true);
	QObject::connect(&give_up, &QTimer::timeout, &loop, &QEventLoop::quit);
	give_up.start(60000);
	turns.start();
	QTimer::singleShot(0, operate);
	loop.exec();
	if (!finished)
		return std::nullopt;
	return largest;
}

// The panel calls of a new database alone: each panel copies a startup script and a
// data call of the sizes the module hands over.
double panel_calls(CopyingPanel (&panels)[2], const std::string &startup_script, const std::string &data_call)
{
	const Clock::time_point before = Clock::now();
	for (CopyingPanel &panel : panels)
		panel.setStartupScript(startup_script);
	for (CopyingPanel &panel : panels)
		panel.executeJavaScript(data_call);
	return std::chrono::duration<double>(Clock::now() - before).count();
}

// From the trigger to the last panel call of a whole update, the new database coming from
// a forge on loopback at the module's address, as in OBS.
void update_stall(benchmark::State &state)
{
	ModuleFolders folders;
	TwoDocks docks;
	PluginState &module = plugin_state;
	apply_downloaded(first_archive(), first_head);
	module.result_receiver = std::make_unique<QObject>();
	bool second = true;
	for (auto _ : state) {
		const std::string &archive = second ? second_archive() : first_archive();
		const std::string &head = second ? second_head : first_head;
		second = !second;
		std::string problem;
		const std::unique_ptr<LoopbackServer> forge = module_forge(head, archive, problem);
		if (!forge) {
			state.SkipWithError(problem.c_str());
			break;
		}
		const size_t handed_over = docks.vk.scripts_run;
		const std::optional<double> stall =
			largest_stall([] { start_update(CheckTrigger::press); },
				      [&] { return docks.vk.scripts_run > handed_over && !module.updating.load(); });
		if (module.worker.joinable())
			module.worker.join();
		module.releaser.wait();
		if (!stall || module.data_head != head) {
			state.SkipWithError("the update did not reach the panels");
			break;
		}
		state.SetIterationTime(*stall);
	}
	module.result_receiver.reset();
}
BENCHMARK(update_stall)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

void update_stall_floor(benchmark::State &state)
{
	ModuleFolders folders;
	TwoDocks docks;
	apply_downloaded(first_archive(), first_head);
	const std::string startup_script(docks.vk.startup_script.begin(), docks.vk.startup_script.end());
	const std::string data_call(docks.vk.last_script.begin(), docks.vk.last_script.end());
	// Warm, as the open docks' panels are: their copies are kept, and the next is made over them.
	CopyingPanel panels[2];
	panel_calls(panels, startup_script, data_call);
	for (auto _ : state)
		state.SetIterationTime(panel_calls(panels, startup_script, data_call));
}
BENCHMARK(update_stall_floor)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// OK in the dialog with a new Twitch login: the Twitch page goes to its new address and the
// VK Live page is reloaded, both with the new startup script.
// Times one dialog change per iteration, each the largest stall it made. The dialog was
// shown before its OK, as in OBS: Qt's first show and the settings file's first write are
// not part of a change.
void time_changes(benchmark::State &state, QDialog &dialog, const std::function<std::optional<double>()> &change,
		  const char *failure)
{
	dialog.show();
	change();
	for (auto _ : state) {
		const std::optional<double> stall = change();
		if (!stall) {
			state.SkipWithError(failure);
			break;
		}
		state.SetIterationTime(*stall);
	}
}

void dialog_stall(benchmark::State &state)
{
	ModuleFolders folders;
	TwoDocks docks;
	apply_downloaded(first_archive(), first_head);
	QDialog dialog;
	QLineEdit twitch_field;
	QLineEdit vk_field(QStringLiteral("vexa_streamer"));
	QLabel error_label;
	bool other = true;
	const auto change = [&]() -> std::optional<double> {
		const QString login = other ? QStringLiteral("other_streamer") : QStringLiteral("vexa_streamer");
		other = !other;
		twitch_field.setText(login);
		const size_t reloads = docks.vk.reloads;
		const std::optional<double> stall = largest_stall(
			[&] {
				apply_settings_dialog({&twitch_field, &vk_field}, &error_label, &dialog);
			},
			[&] { return docks.vk.reloads > reloads; });
		plugin_state.releaser.wait();
		if (docks.twitch.address != twitch_address(login.toStdString()))
			return std::nullopt;
		return stall;
	};
	time_changes(state, dialog, change, "the docks did not follow the dialog");
}
BENCHMARK(dialog_stall)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same OK with an update result that brings a new database queued before it: the
// dialog's loop applies it while the script is composed, and the panels get one script,
// composed off this thread with the new database.
void dialog_stall_with_update(benchmark::State &state)
{
	ModuleFolders folders;
	TwoDocks docks;
	apply_downloaded(first_archive(), first_head);
	QDialog dialog;
	QLineEdit twitch_field;
	QLineEdit vk_field(QStringLiteral("vexa_streamer"));
	QLabel error_label;
	bool other = true;
	const auto change = [&]() -> std::optional<double> {
		const QString login = other ? QStringLiteral("other_streamer") : QStringLiteral("vexa_streamer");
		const std::string &archive = other ? second_archive() : first_archive();
		const std::string &head = other ? second_head : first_head;
		other = !other;
		// The worker's part, done before the figure starts.
		UpdateResult result;
		result.advertised = head;
		PreparedDownload download;
		prepare_download(archive, head, download_context(plugin_state), nullptr, download);
		result.download = std::move(download);
		twitch_field.setText(login);
		const size_t reloads = docks.vk.reloads;
		const size_t scripts_run = docks.twitch.scripts_run + docks.vk.scripts_run;
		const std::optional<double> stall = largest_stall(
			[&] {
				QMetaObject::invokeMethod(
					QCoreApplication::instance(),
					[&result] { apply_update_result(std::move(result)); }, Qt::QueuedConnection);
				apply_settings_dialog({&twitch_field, &vk_field}, &error_label, &dialog);
			},
			[&] { return docks.vk.reloads > reloads; });
		plugin_state.releaser.wait();
		if (docks.twitch.address != twitch_address(login.toStdString()) || plugin_state.data_head != head ||
		    docks.twitch.scripts_run + docks.vk.scripts_run != scripts_run)
			return std::nullopt;
		return stall;
	};
	time_changes(state, dialog, change, "the docks did not get the new database from the dialog alone");
}
BENCHMARK(dialog_stall_with_update)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// The dialog's panel calls alone: both panels copy a startup script of that size.
void dialog_stall_floor(benchmark::State &state)
{
	ModuleFolders folders;
	TwoDocks docks;
	apply_downloaded(first_archive(), first_head);
	const std::string startup_script(docks.vk.startup_script.begin(), docks.vk.startup_script.end());
	CopyingPanel panels[2];
	for (CopyingPanel &panel : panels)
		panel.setStartupScript(startup_script);
	for (auto _ : state) {
		const Clock::time_point before = Clock::now();
		for (CopyingPanel &panel : panels)
			panel.setStartupScript(startup_script);
		state.SetIterationTime(std::chrono::duration<double>(Clock::now() - before).count());
	}
}
BENCHMARK(dialog_stall_floor)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
