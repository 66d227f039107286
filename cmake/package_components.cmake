# Read by cpack once per generator: the .deb carries the system layout, every archive
# the plug-in folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL system)
  include(${CMAKE_CURRENT_LIST_DIR}/deb_dependencies.cmake)
else()
  set(CPACK_COMPONENTS_ALL plugin_folder)
endif()
