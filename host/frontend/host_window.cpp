/*
 * Builds the main window that plug-ins see and keeps the docks and Tools entries they add. A
 * dock's object name is its id: add_dock sets it, find_dock searches the window's direct children
 * for it, and remove_dock and the duplicate check both rely on that search, so there is no
 * separate table to keep in step. The list of built-in docks filled by the constructor serves to
 * leave them out of dock_ids.
 */
#include "host_window.hpp"

#include <util/base.h>

#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>

#include <algorithm>

HostWindow::HostWindow(QWidget *parent) : QMainWindow(parent)
{
	setObjectName("OBSBasic");
	setWindowTitle("Vexa host");
	docksMenu = menuBar()->addMenu("Docks");
	docksMenu->setObjectName("menuDocks");
	toolsMenu = menuBar()->addMenu("Tools");
	toolsMenu->setObjectName("menuTools");
	auto *preview = new QLabel("OBS preview", this);
	preview->setAlignment(Qt::AlignCenter);
	preview->setMinimumSize(480, 270);
	setCentralWidget(preview);
	// OBS's own docks, in its default layout: side by side along the bottom (the Docks
	// menu here lists only the plug-ins' docks).
	const char *const own_docks[][2] = {{"scenesDock", "Scenes"},
					    {"sourcesDock", "Sources"},
					    {"mixerDock", "Audio Mixer"},
					    {"transitionsDock", "Scene Transitions"},
					    {"controlsDock", "Controls"}};
	for (const auto &[name, title] : own_docks) {
		auto *dock = new QDockWidget(QString::fromUtf8(title), this);
		// Qt's saveState and restoreState match docks by object name, so renaming one loses its
		// place in layouts already saved.
		dock->setObjectName(QString::fromUtf8(name));
		auto *content = new QLabel(QString::fromUtf8(title), dock);
		content->setAlignment(Qt::AlignCenter);
		content->setMinimumHeight(150);
		dock->setWidget(content);
		addDockWidget(Qt::BottomDockWidgetArea, dock, Qt::Horizontal);
		ownDocks.push_back(dock);
	}
	resize(1280, 720);
}

bool HostWindow::add_dock(const char *id, const char *title, QWidget *widget)
{
	// The built-in docks are found here too, so a plug-in asking for "mixerDock" is refused just
	// like one repeating its own id.
	if (find_dock(id)) {
		blog(LOG_WARNING, "A dock with the id '%s' already exists", id);
		return false;
	}
	auto *dock = new QDockWidget(this);
	dock->setObjectName(QString::fromUtf8(id));
	dock->setWindowTitle(QString::fromUtf8(title));
	// The dock becomes the widget's parent and owner from here on. On the refusal above, the
	// widget is left untouched.
	dock->setWidget(widget);
	addDockWidget(Qt::RightDockWidgetArea, dock);
	docksMenu->addAction(dock->toggleViewAction());
	// As in OBS 31: a dock added after the layout was restored starts floating and hidden.
	dock->setFloating(true);
	dock->setVisible(false);
	return true;
}

void HostWindow::remove_dock(const char *id)
{
	QDockWidget *dock = find_dock(id);
	if (!dock)
		return;
	docksMenu->removeAction(dock->toggleViewAction());
	removeDockWidget(dock);
	// Destroys the plug-in's widget along with the dock, and the toggle action too, which is why
	// the menu lets go of it first.
	delete dock;
}

QAction *HostWindow::add_tools_action(const char *name)
{
	return toolsMenu->addAction(QString::fromUtf8(name));
}

QDockWidget *HostWindow::find_dock(const std::string &id) const
{
	return findChild<QDockWidget *>(QString::fromStdString(id), Qt::FindDirectChildrenOnly);
}

std::vector<std::string> HostWindow::dock_ids() const
{
	std::vector<std::string> ids;
	for (QDockWidget *dock : findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly))
		if (std::find(ownDocks.begin(), ownDocks.end(), dock) == ownDocks.end())
			ids.push_back(dock->objectName().toStdString());
	return ids;
}
