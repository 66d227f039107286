/*
 * Walks the window's docks in the order of its id list and lines up those still hidden and
 * floating, each split off beside the one before.
 */
#include "first_run_docks.hpp"

#include "host_window.hpp"

#include <QDockWidget>

void place_new_docks(HostWindow &window)
{
	QDockWidget *previous = nullptr;
	for (const std::string &id : window.dock_ids()) {
		QDockWidget *dock = window.find_dock(id);
		if (!dock || !dock->isFloating() || dock->isVisible())
			continue;
		dock->setFloating(false);
		if (previous)
			window.splitDockWidget(previous, dock, Qt::Horizontal);
		else
			window.addDockWidget(Qt::RightDockWidgetArea, dock);
		dock->show();
		previous = dock;
	}
}
