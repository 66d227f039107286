# Builds the module's file operations for 64-bit Windows with the MinGW-w64 cross
# compiler, against the libobs headers the build uses, and links file_checks.exe on
# them statically, so that Wine needs nothing beside it.
#   cmake -Dcompiler=<x86_64-w64-mingw32-g++> -Dsource=<tree> -Dobs_include=<libobs headers>
#         -Dsimde_include=<folder holding simde/> -Doutput=<folder> -P cross_build.cmake
if(NOT compiler OR NOT EXISTS "${compiler}")
  message(FATAL_ERROR "No x86_64-w64-mingw32-g++ (Debian's g++-mingw-w64-x86-64-posix): run scripts/install-deps.sh")
endif()
file(MAKE_DIRECTORY "${output}/include")
file(REMOVE "${output}/file_checks.exe")
# libobs's headers reach for simde, which sits among the host's own headers; only it is
# handed to the cross compiler.
file(REMOVE "${output}/include/simde")
if(EXISTS "${simde_include}/simde")
  file(CREATE_LINK "${simde_include}/simde" "${output}/include/simde" SYMBOLIC)
endif()
set(flags -std=c++17 -Wall -Wextra -Werror -I${source}/src -I${obs_include} -I${output}/include)

set(objects)
foreach(name files/module_files files/new_file_windows core/log_message)
  get_filename_component(stem ${name} NAME)
  execute_process(COMMAND "${compiler}" ${flags} -c "${source}/src/${name}.cpp" -o "${output}/${stem}.o"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "src/${name}.cpp does not compile for Windows")
  endif()
  list(APPEND objects "${output}/${stem}.o")
endforeach()

execute_process(COMMAND "${compiler}" ${flags} -static "${source}/tests/files/windows/file_checks.cpp" ${objects}
                        -o "${output}/file_checks.exe" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "file_checks.exe does not build")
endif()
