#pragma once

class HostWindow;
class QAction;

// "Reload Pages" at the top of the Docks menu, also on F5 and Ctrl+R anywhere in the
// host: reloads the page of every plug-in dock through its browser panel, as the panel's
// own reload does (a panel never shown has no page and stays as it is).
QAction *add_page_reload_action(HostWindow &window);
