# The release packages. On Linux a .deb for the system layout and a .tar.xz of the
# per-user plug-in folder; on Windows a zip of the plug-in folder for %ProgramData%.
# Each package takes one install component (src/CMakeLists.txt); which one is decided
# per generator at cpack time by package_components.cmake.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${VEXA_AUTHOR}")
set(CPACK_PACKAGE_CONTACT "${VEXA_AUTHOR}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VEXA_WEBSITE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VEXA_DISPLAY_NAME}: emotes, icons and nickname effects in Twitch and VK Live chat docks for OBS Studio")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_components.cmake)
set(CPACK_STRIP_FILES OFF)

# The archives unpack straight into OBS's plug-in folder: vexa/ at their top.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB TXZ)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  # Depends is made at cpack time by deb_dependencies.cmake, from the module file built
  # here: the libraries it links and OBS's own package, from the first OBS it runs in.
  set(CPACK_VEXA_OBS_DEPENDENCY "obs-studio (>= 30.0)")
  # What the code needs beyond the symbols it links: libcurl's options are looked up by
  # number when the module runs, so dpkg-shlibdeps cannot see them.
  set(CPACK_VEXA_CURL_MINIMUM ${VEXA_CURL_MINIMUM})
  set(CPACK_VEXA_MODULE_RECORD ${PROJECT_BINARY_DIR}/vexa_module_file.txt)
  file(GENERATE OUTPUT ${CPACK_VEXA_MODULE_RECORD} CONTENT "$<TARGET_FILE:vexa>\n")
endif()

include(CPack)
