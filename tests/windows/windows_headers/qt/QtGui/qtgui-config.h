// This machine's QtGui features with Qt for Windows's: none of the Linux desktop's window
// systems and libraries, so QNativeInterface declares no X11, Wayland or EGL interface.
#pragma once
#include_next <QtGui/qtgui-config.h>

#undef QT_FEATURE_accessibility_atspi_bridge
#define QT_FEATURE_accessibility_atspi_bridge -1
#undef QT_FEATURE_egl
#define QT_FEATURE_egl -1
#undef QT_FEATURE_fontconfig
#define QT_FEATURE_fontconfig -1
#undef QT_FEATURE_wayland
#define QT_FEATURE_wayland -1
#undef QT_FEATURE_xcb
#define QT_FEATURE_xcb -1
#undef QT_FEATURE_xcb_glx_plugin
#define QT_FEATURE_xcb_glx_plugin -1
#undef QT_FEATURE_xcb_xlib
#define QT_FEATURE_xcb_xlib -1
#undef QT_FEATURE_xkbcommon
#define QT_FEATURE_xkbcommon -1
#undef QT_FEATURE_xlib
#define QT_FEATURE_xlib -1
