/* Read after this machine's obsconfig.h: what OBS's Windows SDK says instead. Windows has
 * none of the Linux desktop's libraries, and OBS there keeps its data and plug-ins beside
 * its program. */
#undef GIO_FOUND
#undef PULSEAUDIO_FOUND
#undef XCB_XINPUT_FOUND
#undef ENABLE_WAYLAND
#undef LINUX_PORTABLE
#undef USE_XDG
#undef HAVE_DBUS

#undef OBS_DATA_PATH
#define OBS_DATA_PATH "../../data"
#undef OBS_INSTALL_PREFIX
#define OBS_INSTALL_PREFIX ""
#undef OBS_PLUGIN_DESTINATION
#define OBS_PLUGIN_DESTINATION "obs-plugins/64bit"
#undef OBS_QT_VERSION
#define OBS_QT_VERSION 6
