# Builds sources of the tree for 64-bit Windows with the MinGW-w64 cross compiler,
# warnings as errors, each into an object; then, when a program is named, links it on
# them statically, so that Wine needs nothing beside it. Without a program the build
# only compiles: what the objects would link against is not on this machine.
#   cmake -Dcompiler=<x86_64-w64-mingw32-g++> -Dsource=<tree> -Doutput=<folder>
#         -Dsources=<files under src/, separated by |>
#         [-Dheaders=<header folders, |>] [-Dsimde_include=<folder holding simde/>]
#         [-Ddefinitions=<NAME or NAME=VALUE, |>] [-Dtext_definitions=<NAME=TEXT, |>: TEXT as a string literal]
#         [-Dprogram=<.cpp of the tree> -Dexecutable=<name.exe> [-Dlibraries=<-lname, |>]]
#         -P cross_build.cmake
if(NOT compiler OR NOT EXISTS "${compiler}")
  message(FATAL_ERROR "No x86_64-w64-mingw32-g++ (Debian's g++-mingw-w64-x86-64-posix): run scripts/install-deps.sh")
endif()
foreach(name sources headers definitions text_definitions libraries)
  string(REPLACE "|" ";" ${name} "${${name}}")
endforeach()

# Nothing from an earlier build may stand in for this one.
file(REMOVE_RECURSE "${output}/objects")
file(MAKE_DIRECTORY "${output}/objects" "${output}/include")
if(executable)
  file(REMOVE "${output}/${executable}")
endif()

set(flags -std=c++17 -Wall -Wextra -Werror -I${source}/src)
# The headers of other projects are the system's: their own warnings are not this tree's.
foreach(folder IN LISTS headers)
  list(APPEND flags -isystem ${folder})
endforeach()
# libobs's headers reach for simde, which sits among the host's own headers; only it is
# handed to the cross compiler.
file(REMOVE "${output}/include/simde")
if(simde_include AND EXISTS "${simde_include}/simde")
  file(CREATE_LINK "${simde_include}/simde" "${output}/include/simde" SYMBOLIC)
  list(APPEND flags -isystem ${output}/include)
endif()
foreach(definition IN LISTS definitions)
  list(APPEND flags -D${definition})
endforeach()
foreach(definition IN LISTS text_definitions)
  string(FIND "${definition}" "=" equals)
  string(SUBSTRING "${definition}" 0 ${equals} name)
  math(EXPR value_start "${equals} + 1")
  string(SUBSTRING "${definition}" ${value_start} -1 value)
  list(APPEND flags "-D${name}=\"${value}\"")
endforeach()

set(objects)
set(failed)
foreach(name IN LISTS sources)
  string(REGEX REPLACE "[/.]" "_" stem "${name}")
  execute_process(COMMAND "${compiler}" ${flags} -c "${source}/src/${name}" -o "${output}/objects/${stem}.o"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(APPEND failed "src/${name}")
  endif()
  list(APPEND objects "${output}/objects/${stem}.o")
endforeach()
if(failed)
  list(JOIN failed ", " failed)
  message(FATAL_ERROR "Does not compile for Windows: ${failed}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of src/ compiled for Windows")

if(program)
  execute_process(COMMAND "${compiler}" ${flags} -static "${source}/${program}" ${objects} ${libraries}
                          -o "${output}/${executable}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${executable} does not build")
  endif()
endif()
