// This machine's Qt build settings with Qt for Windows's: a DLL build, without ELF's
// relocation and visibility settings or pkg-config.
#pragma once
#include_next <QtCore/qconfig.h>

#undef QT_FEATURE_reduce_relocations
#define QT_FEATURE_reduce_relocations -1
#undef QT_REDUCE_RELOCATIONS
#undef QT_VISIBILITY_AVAILABLE
#undef QT_LARGEFILE_SUPPORT
#undef QT_FEATURE_pkg_config
#define QT_FEATURE_pkg_config -1
