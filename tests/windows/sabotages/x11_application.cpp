// append to: src/module/module_entry.cpp
// refused with: 'QX11Application' is not a member of 'QNativeInterface'
// Linux's Qt is built with xcb; Qt for Windows is not, and declares no X11 interface.
#include <QGuiApplication>

bool vexa_sabotage_on_x11()
{
	return qGuiApp->nativeInterface<QNativeInterface::QX11Application>() != nullptr;
}
