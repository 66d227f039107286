# Runs a Windows program under Wine in a fresh prefix of its own, with a Western ANSI
# code page and no display, and fails unless it exits with 0.
#   cmake -Dwine=<wine> -Dwineserver=<wineserver> -Dprogram=<exe> -Dprefix=<scratch folder> -P wine_run.cmake
if(NOT wine OR NOT EXISTS "${wine}" OR NOT wineserver OR NOT EXISTS "${wineserver}")
  message(FATAL_ERROR "No Wine (Debian's wine64): run scripts/install-deps.sh")
endif()
file(REMOVE_RECURSE "${prefix}")
file(MAKE_DIRECTORY "${prefix}")
set(environment WINEPREFIX=${prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
                LANG=C.UTF-8 --unset=DISPLAY --unset=WAYLAND_DISPLAY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} "${wine}" "${program}" RESULT_VARIABLE status
                TIMEOUT 100)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} "${wineserver}" -k TIMEOUT 10 RESULT_VARIABLE ignored)
# Some 700 MB; nothing in it is needed afterwards.
file(REMOVE_RECURSE "${prefix}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${program} under Wine: exit status ${status}")
endif()
