# The .deb's Depends, read by cpack for the DEB generator (package_components.cmake).
# dpkg-shlibdeps names the packages of the libraries the module links, with the minimum
# versions of the system it is built on; libobs and the frontend library are left out of
# them, since OBS's own package, obs-studio, carries both and no libobs0 (a libobs0 is
# Debian's OBS, which has no browser module). obs-studio is named with the oldest OBS the
# module runs in instead.
file(STRINGS "${CPACK_VEXA_MODULE_RECORD}" _vexa_module)
set(_vexa_scratch "${CPACK_PACKAGE_DIRECTORY}/_shlibdeps")
file(REMOVE_RECURSE "${_vexa_scratch}")
# dpkg-shlibdeps wants a source package's control file in its working folder.
file(WRITE "${_vexa_scratch}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info -xlibobs0 -xobs-studio "${_vexa_module}"
                WORKING_DIRECTORY "${_vexa_scratch}" OUTPUT_VARIABLE _vexa_shlibs ERROR_VARIABLE _vexa_error
                RESULT_VARIABLE _vexa_result OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${_vexa_scratch}")
string(REGEX REPLACE "^shlibs:Depends=" "" _vexa_libraries "${_vexa_shlibs}")
if(NOT _vexa_result EQUAL 0 OR _vexa_libraries STREQUAL "" OR _vexa_libraries STREQUAL _vexa_shlibs)
  message(FATAL_ERROR "dpkg-shlibdeps gives no dependencies for ${_vexa_module}:\n${_vexa_shlibs}${_vexa_error}")
endif()

# dpkg-shlibdeps asks for the libcurl that has the functions the module calls; the options
# it sets need a newer one. Whichever package carries libcurl (libcurl4, libcurl4t64, ...)
# is asked for at least that version.
string(REPLACE ", " ";" _vexa_entries "${_vexa_libraries}")
set(_vexa_curl_named FALSE)
set(_vexa_raised)
foreach(_vexa_entry IN LISTS _vexa_entries)
  if(_vexa_entry MATCHES "^(libcurl[^ ]*)( \\(>= ([^)]+)\\))?$")
    set(_vexa_curl_named TRUE)
    set(_vexa_package "${CMAKE_MATCH_1}")
    set(_vexa_older 0)
    if(NOT CMAKE_MATCH_3 STREQUAL "")
      execute_process(COMMAND dpkg --compare-versions "${CMAKE_MATCH_3}" lt "${CPACK_VEXA_CURL_MINIMUM}"
                      RESULT_VARIABLE _vexa_older)
    endif()
    if(_vexa_older EQUAL 0)
      set(_vexa_entry "${_vexa_package} (>= ${CPACK_VEXA_CURL_MINIMUM})")
    endif()
  endif()
  list(APPEND _vexa_raised "${_vexa_entry}")
endforeach()
if(NOT _vexa_curl_named)
  message(FATAL_ERROR "dpkg-shlibdeps names no libcurl for ${_vexa_module}: ${_vexa_libraries}")
endif()
list(JOIN _vexa_raised ", " _vexa_libraries)

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_VEXA_OBS_DEPENDENCY}, ${_vexa_libraries}")
