#pragma once

#include <QMainWindow>

#include <string>
#include <vector>

class QDockWidget;
class QMenu;

// The stand-in for OBS's main window: a Docks menu, a Tools menu and the docks
// that plug-ins add, treated the way OBS 31 treats them.
class HostWindow : public QMainWindow {
	Q_OBJECT

public:
	explicit HostWindow(QWidget *parent = nullptr);

	bool add_dock(const char *id, const char *title, QWidget *widget);
	void remove_dock(const char *id);
	QAction *add_tools_action(const char *name);

	QDockWidget *find_dock(const std::string &id) const;
	// The ids of the docks that plug-ins added.
	std::vector<std::string> dock_ids() const;
	// OBS's own docks (scenes, sources and the like) along the bottom.
	const std::vector<QDockWidget *> &own_docks() const { return ownDocks; }
	QMenu *docks_menu() const { return docksMenu; }
	QMenu *tools_menu() const { return toolsMenu; }

private:
	QMenu *docksMenu;
	QMenu *toolsMenu;
	std::vector<QDockWidget *> ownDocks;
};
