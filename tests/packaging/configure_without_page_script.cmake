# A package build without the page script stops at configure time, saying what is missing.
#   cmake -Dsource=<tree> -Dbuild=<scratch folder> -P configure_without_page_script.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${build}")
execute_process(COMMAND ${CMAKE_COMMAND} --preset ubuntu-x86_64 -B "${build}" WORKING_DIRECTORY "${source}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${build}")
if(result EQUAL 0)
  message(FATAL_ERROR "configuring a package without VEXA_PAGE_SCRIPT succeeded")
endif()
string(REGEX REPLACE "[ \n]+" " " output "${output}")
if(NOT output MATCHES "A package needs the page script: pass -DVEXA_PAGE_SCRIPT=/path/to/vexa-obs.js")
  message(FATAL_ERROR "configure failed without saying why:\n${output}")
endif()
