# The Windows compile of every file of src/ (cross_build.cmake) on a copy of the tree
# with one fault in it, never on the tree itself.
#   cmake <Module.WindowsCompiles's arguments> -Dcase=<sabotages/NAME.cpp | removed_file>
#         -Dscratch=<folder> -P sabotaged_build.cmake
# A sabotage file starts with two lines, "// append to: src/..." or "// new file: src/...",
# then "// refused with: TEXT"; the rest goes into that file. The compile must fail, name
# that file among those that do not compile, and say TEXT. removed_file takes a file away
# from the copy, which must then compile.
cmake_minimum_required(VERSION 3.25)
set(tree ${scratch}/tree)
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${tree}")
file(COPY "${source}/src" "${source}/cmake" DESTINATION "${tree}")

if(case STREQUAL "removed_file")
  include("${tree}/cmake/platform_files.cmake")
  file(GLOB_RECURSE shared RELATIVE "${tree}" "${tree}/src/*.cpp")
  list(TRANSFORM VEXA_WINDOWS_FILES PREPEND src/)
  list(TRANSFORM VEXA_POSIX_FILES PREPEND src/)
  list(REMOVE_ITEM shared ${VEXA_WINDOWS_FILES} ${VEXA_POSIX_FILES})
  list(SORT shared)
  list(GET shared -1 target)
  file(REMOVE "${tree}/${target}")
  message(STATUS "removed from the copy: ${target}")
else()
  file(READ "${case}" sabotage)
  if(NOT sabotage MATCHES "^// (append to|new file): ([^\n]+)\n// refused with: ([^\n]+)\n")
    message(FATAL_ERROR "${case} does not start with \"// append to: src/...\" and \"// refused with: ...\"")
  endif()
  set(mode "${CMAKE_MATCH_1}")
  set(target "${CMAKE_MATCH_2}")
  set(expected "${CMAKE_MATCH_3}")
  if(mode STREQUAL "append to")
    if(NOT EXISTS "${tree}/${target}")
      message(FATAL_ERROR "${target} is not in the tree: tell ${case} where its fault goes now")
    endif()
    file(APPEND "${tree}/${target}" "\n${sabotage}")
  else()
    if(EXISTS "${tree}/${target}")
      message(FATAL_ERROR "${target} is in the tree already: give ${case} a new name")
    endif()
    file(WRITE "${tree}/${target}" "${sabotage}")
  endif()
endif()

set(forwarded)
foreach(name compiler headers libobs_headers simde_include definitions text_definitions)
  list(APPEND forwarded "-D${name}=${${name}}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} ${forwarded} -Dall_sources=ON -Dsource=${tree} -Doutput=${scratch}/build
                        -P ${CMAKE_CURRENT_LIST_DIR}/cross_build.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

if(case STREQUAL "removed_file")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${output}\nThe copy without ${target} does not compile")
  endif()
  message(STATUS "The copy without ${target} compiles")
  return()
endif()
string(REGEX MATCH "Does not compile for Windows: [^\n]*" failed "${output}")
string(FIND "${failed}" "${target}" named)
string(FIND "${output}" "${expected}" said)
if(result EQUAL 0 OR named EQUAL -1 OR said EQUAL -1)
  message(FATAL_ERROR "${output}\nThe copy with ${case} in ${target} is not refused with \"${expected}\"")
endif()
message(STATUS "${target} is refused with \"${expected}\"")
