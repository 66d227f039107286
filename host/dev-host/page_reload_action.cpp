#include "page_reload_action.hpp"

#include "core/browser_panel.hpp"
#include "host_window.hpp"

#include <QAction>
#include <QDockWidget>
#include <QKeySequence>
#include <QMenu>

namespace {

void reload_pages(const HostWindow &window)
{
	for (const std::string &id : window.dock_ids()) {
		QDockWidget *dock = window.find_dock(id);
		if (!dock || !dock->widget())
			continue;
		// The panel's class lives in the browser module: known here by its name only.
		for (QWidget *child : dock->widget()->findChildren<QWidget *>())
			if (child->inherits("QCefWidget"))
				static_cast<QCefWidget *>(child)->reloadPage();
	}
}

} // namespace

QAction *add_page_reload_action(HostWindow &window)
{
	QMenu *menu = window.docks_menu();
	auto *action = new QAction(QStringLiteral("Reload Pages"), menu);
	action->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
	// Floating docks are windows of their own: the shortcut must reach them too.
	action->setShortcutContext(Qt::ApplicationShortcut);
	QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
	menu->insertAction(first, action);
	menu->insertSeparator(first);
	QObject::connect(action, &QAction::triggered, &window, [&window] { reload_pages(window); });
	return action;
}
