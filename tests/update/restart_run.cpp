// OBS started again on the configuration folder a test left behind, in a fresh
// process: libobs never unloads a module file, so a second run inside the test's own
// process would meet the module's state of the first. Runs until the first update
// check has been applied (seen in the settings dialog's status) and exits 0 then.
//
// Usage: update_restart_run <OBS configuration folder> <vexa data folder>

#include "obs_run.hpp"
#include "host_window.hpp"
#include "settings_dialog_driver.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>

#include <iostream>

namespace fs = std::filesystem;

namespace {

QAction *vexa_action()
{
	for (QAction *action : host::window()->tools_menu()->actions())
		if (action->text() == QString::fromUtf8("Vexa…"))
			return action;
	return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3)
		return 2;
	QApplication app(argc, argv);
	ObsRun run{fs::u8path(argv[1])};
	run.load_browser();
	run.load_vexa(fs::u8path(argv[2]));
	run.finish_loading();

	bool applied = false;
	with_settings_dialog(vexa_action(), [&](SettingsDialogView &view) {
		applied =
			wait_until([&] { return !view.status_label->text().contains(QString::fromUtf8("обновляю")); });
		std::cout << "status after restart: " << view.status_label->text().toStdString() << std::endl;
	});
	run.close();
	return applied ? 0 : 1;
}
