# Builds sources of the tree for 64-bit Windows with the MinGW-w64 cross compiler,
# warnings as errors, each into an object; then, when a program is named, links it on
# them statically, so that Wine needs nothing beside it. Without a program the build
# only compiles: what the objects would link against is not on this machine.
#   cmake -Dcompiler=<x86_64-w64-mingw32-g++> -Dsource=<tree> -Doutput=<folder>
#         -Dsources=<files under src/, separated by |> | -Dall_sources=ON
#         [-Dheaders=<header folders, |>] [-Dlibobs_headers=<libobs's folder among them>]
#         [-Dsimde_include=<folder holding simde/>]
#         [-Ddefinitions=<NAME or NAME=VALUE, |>] [-Dtext_definitions=<NAME=TEXT, |>: TEXT as a string literal]
#         [-Dprogram=<.cpp of the tree> -Dexecutable=<name.exe> [-Dlibraries=<-lname, |>]]
#         -P cross_build.cmake
# all_sources takes every .cpp under src/ but the other platforms' files
# (cmake/platform_files.cmake), as the tree holds them now.
#
# The cross compiler reads MinGW-w64's C runtime, which has POSIX headers, and this
# machine's Linux builds of Qt and libobs. So that a file passes here only where a Visual
# Studio build against OBS's Windows SDK and Qt would take it:
# - a tree file that includes a header Visual Studio has not (<unistd.h>, <pthread.h>, most
#   of <sys/...>) fails: each such header is a pass-through first on the path, without an
#   include guard, so the include tree that -H prints names every file that includes it;
# - libobs's headers are read from a copy of links in which its Linux-only headers stop
#   the compile and obsconfig.h says what OBS's Windows SDK says;
# - Qt's configuration headers say what Qt for Windows says (windows_headers/), so
#   Linux's platform interfaces (X11, Wayland, EGL) are not declared.
cmake_minimum_required(VERSION 3.25)
if(NOT compiler OR NOT EXISTS "${compiler}")
  message(FATAL_ERROR "No x86_64-w64-mingw32-g++ (Debian's g++-mingw-w64-x86-64-posix): run scripts/install-deps.sh")
endif()
# The compiler's messages in plain ASCII, whatever the locale, for the tests that read them.
set(ENV{LC_ALL} C)
foreach(name sources headers definitions text_definitions libraries)
  string(REPLACE "|" ";" ${name} "${${name}}")
endforeach()

if(all_sources)
  include("${source}/cmake/platform_files.cmake")
  file(GLOB_RECURSE sources RELATIVE "${source}/src" "${source}/src/*.cpp")
  foreach(file IN LISTS VEXA_WINDOWS_FILES VEXA_POSIX_FILES)
    if(NOT file IN_LIST sources)
      message(FATAL_ERROR "src/${file} is gone: tell cmake/platform_files.cmake which file took its place")
    endif()
  endforeach()
  list(REMOVE_ITEM sources ${VEXA_POSIX_FILES})
  list(SORT sources)
endif()

# Nothing from an earlier build may stand in for this one.
file(REMOVE_RECURSE "${output}/objects" "${output}/include")
file(MAKE_DIRECTORY "${output}/objects" "${output}/include")
if(executable)
  file(REMOVE "${output}/${executable}")
endif()

# The POSIX headers that MinGW-w64 has and Visual Studio has not, and those that neither
# has (these would fail anyway; the tree then names their includer too). GCC's own headers
# (<cpuid.h>, <x86intrin.h>) are not among them: code takes them in its branch for GCC and
# Clang, which this compiler reads in place of the one for Visual Studio.
set(posix_headers
    dirent.h dlfcn.h fnmatch.h ftw.h getopt.h glob.h grp.h langinfo.h libgen.h netdb.h poll.h pthread.h
    pthread_compat.h pthread_signal.h pthread_time.h pthread_unistd.h pwd.h sched.h semaphore.h spawn.h strings.h
    syslog.h termios.h unistd.h utime.h arpa/inet.h netinet/in.h)
# Of <sys/...> Visual Studio has only locking.h, stat.h, timeb.h, types.h and utime.h.
list(APPEND posix_headers
     sys/cdefs.h sys/fcntl.h sys/file.h sys/ioctl.h sys/mman.h sys/param.h sys/resource.h sys/select.h sys/socket.h
     sys/statvfs.h sys/time.h sys/uio.h sys/un.h sys/unistd.h sys/utsname.h sys/wait.h)
set(posix_shims ${output}/include/posix)
foreach(header IN LISTS posix_headers)
  file(WRITE "${posix_shims}/${header}" "#include_next <${header}>\n")
endforeach()

# libobs's headers, each a link, but for what OBS's Windows SDK has not or has otherwise.
set(windows_headers ${CMAKE_CURRENT_LIST_DIR}/windows_headers)
set(libobs_linux_headers obs-nix-platform.h obs-nix-wayland.h obs-nix-x11.h obs-nix.h util/threading-posix.h)
set(libobs_copy ${output}/include/libobs)
if(libobs_headers)
  file(GLOB_RECURSE libobs_files RELATIVE "${libobs_headers}" "${libobs_headers}/*")
  foreach(header IN LISTS libobs_files)
    get_filename_component(folder "${libobs_copy}/${header}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    if(header IN_LIST libobs_linux_headers)
      file(WRITE "${libobs_copy}/${header}"
           "#error \"${header} is one of libobs's Linux headers: OBS's Windows SDK has no such file\"\n")
    elseif(header STREQUAL "obsconfig.h")
      file(WRITE "${libobs_copy}/${header}"
           "#pragma once\n#include \"${libobs_headers}/obsconfig.h\"\n#include \"${windows_headers}/obsconfig_windows.h\"\n")
    else()
      file(CREATE_LINK "${libobs_headers}/${header}" "${libobs_copy}/${header}" SYMBOLIC)
    endif()
  endforeach()
  set(folders ${headers})
  set(headers)
  foreach(folder IN LISTS folders)
    if(folder STREQUAL libobs_headers)
      set(folder ${libobs_copy})
    endif()
    list(APPEND headers ${folder})
  endforeach()
  list(REMOVE_DUPLICATES headers)
endif()

# Headers are read by the paths they were found by, not the paths their links lead to, so
# that libobs's own includes stay within its copy of links.
set(flags -std=c++17 -Wall -Wextra -Werror -H -fno-canonical-system-headers -I${source}/src -isystem ${posix_shims}
          -isystem ${windows_headers}/qt)
# The headers of other projects are the system's: their own warnings are not this tree's.
foreach(folder IN LISTS headers)
  list(APPEND flags -isystem ${folder})
endforeach()
# libobs's headers reach for simde, which sits among the host's own headers; only it is
# handed to the cross compiler.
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

# compile(<file of the tree> <arguments>...): runs the compiler, prints its messages without
# the include tree, and sets compiled to whether it compiled and no file of the tree
# includes a header Visual Studio has not.
function(compile file)
  execute_process(COMMAND "${compiler}" ${flags} ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE messages)
  # -H prints the include tree, one line per header, a dot per level; at the end a list
  # of headers without include guards, which is of no use here.
  string(REGEX REPLACE "Multiple include guards may be useful for:\n.*$" "" messages "${messages}")
  string(REGEX MATCHALL "(^|\n)\\.+ [^\n]+" tree "${messages}")
  string(REGEX REPLACE "(^|\n)\\.+ [^\n]+" "" messages "${messages}")
  string(STRIP "${messages}" messages)
  if(NOT messages STREQUAL "")
    message("${messages}")
  endif()
  set(includers "${source}/${file}")
  set(refused)
  foreach(line IN LISTS tree)
    string(REGEX MATCH "^\n?(\\.+) (.+)$" line "${line}")
    string(LENGTH "${CMAKE_MATCH_1}" depth)
    set(header "${CMAKE_MATCH_2}")
    list(SUBLIST includers 0 ${depth} includers)
    math(EXPR parent_index "${depth} - 1")
    list(GET includers ${parent_index} parent)
    list(APPEND includers "${header}")
    string(FIND "${header}" "${posix_shims}/" shim_start)
    string(FIND "${parent}" "${source}/src/" in_src)
    string(FIND "${parent}" "${source}/tests/" in_tests)
    if(shim_start EQUAL 0 AND (in_src EQUAL 0 OR in_tests EQUAL 0))
      string(LENGTH "${posix_shims}/" prefix)
      string(SUBSTRING "${header}" ${prefix} -1 name)
      file(RELATIVE_PATH parent "${source}" "${parent}")
      message("${parent} includes <${name}>, which Visual Studio does not have")
      list(APPEND refused "${name}")
    endif()
  endforeach()
  if(result EQUAL 0 AND NOT refused)
    set(compiled TRUE PARENT_SCOPE)
  else()
    set(compiled FALSE PARENT_SCOPE)
  endif()
endfunction()

set(objects)
set(failed)
foreach(name IN LISTS sources)
  string(REGEX REPLACE "[/.]" "_" stem "${name}")
  compile(src/${name} -c "${source}/src/${name}" -o "${output}/objects/${stem}.o")
  if(NOT compiled)
    list(APPEND failed "src/${name}")
  endif()
  list(APPEND objects "${output}/objects/${stem}.o")
endforeach()
if(failed)
  list(JOIN failed ", " failed)
  if(all_sources)
    set(hint "\n(a file that only other systems build belongs in cmake/platform_files.cmake)")
  endif()
  message(FATAL_ERROR "Does not compile for Windows: ${failed}${hint}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of src/ compiled for Windows")

if(program)
  compile(${program} -static "${source}/${program}" ${objects} ${libraries} -o "${output}/${executable}")
  if(NOT compiled)
    message(FATAL_ERROR "${executable} does not build")
  endif()
endif()
