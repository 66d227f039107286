# Runs a Windows program under Wine in a fresh prefix of its own, with a Western ANSI
# code page and no display, and fails unless it exits with 0.
#   cmake -Dwine=<wine> -Dwineserver=<wineserver> -Dprogram=<exe> -Dprefix=<scratch folder> -P wine_run.cmake
if(NOT wine OR NOT EXISTS "${wine}" OR NOT wineserver OR NOT EXISTS "${wineserver}")
  message(FATAL_ERROR "No Wine (Debian's wine64): run scripts/install-deps.sh")
endif()
file(REMOVE_RECURSE "${prefix}")
file(MAKE_DIRECTORY "${prefix}")
# Debian's Wine keeps the name of its server's folder (under TMPDIR) in the prefix's file
# "wineserver"; Wine processes starting together on a new prefix race to make it up, and
# the losers exit at once. Named here, for a folder made here, there is no race.
if(DEFINED ENV{TMPDIR})
  set(temporary "$ENV{TMPDIR}")
else()
  set(temporary /tmp)
endif()
execute_process(COMMAND mktemp -d "${temporary}/wine-XXXXXX" OUTPUT_VARIABLE server_folder
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cannot create a folder for Wine's server")
endif()
get_filename_component(server_name "${server_folder}" NAME)
file(WRITE "${prefix}/wineserver" "${server_name}")
# Any other mode makes Wine throw the name away.
file(CHMOD "${prefix}/wineserver" PERMISSIONS OWNER_READ)
set(environment WINEPREFIX=${prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
                LANG=C.UTF-8 --unset=DISPLAY --unset=WAYLAND_DISPLAY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} "${wine}" "${program}" RESULT_VARIABLE status
                TIMEOUT 100)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} "${wineserver}" -k TIMEOUT 10 RESULT_VARIABLE ignored)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} "${wineserver}" -w TIMEOUT 10 RESULT_VARIABLE ignored)
file(REMOVE_RECURSE "${server_folder}")
# Some 700 MB; nothing in it is needed afterwards.
file(REMOVE_RECURSE "${prefix}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${program} under Wine: exit status ${status}")
endif()
