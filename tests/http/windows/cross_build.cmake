# Builds the HTTP client for 64-bit Windows with the MinGW-w64 cross compiler: its three
# files as objects, warnings as errors, then winhttp_checks.exe on them, linked statically
# so that Wine needs nothing beside it.
#   cmake -Dcompiler=<x86_64-w64-mingw32-g++> -Dsource=<tree> -Doutput=<folder> -P cross_build.cmake
if(NOT compiler OR NOT EXISTS "${compiler}")
  message(FATAL_ERROR "No x86_64-w64-mingw32-g++ (Debian's g++-mingw-w64-x86-64-posix): run scripts/install-deps.sh")
endif()
file(MAKE_DIRECTORY "${output}")
# Nothing from an earlier build may stand in for this one.
file(REMOVE "${output}/winhttp_checks.exe")
set(flags -std=c++17 -Wall -Wextra -Werror -I${source}/src)

set(objects)
foreach(name http_backend_winhttp http_client request_registry)
  execute_process(COMMAND "${compiler}" ${flags} -c "${source}/src/update/${name}.cpp" -o "${output}/${name}.o"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "src/update/${name}.cpp does not compile for Windows")
  endif()
  list(APPEND objects "${output}/${name}.o")
endforeach()

execute_process(COMMAND "${compiler}" ${flags} -static "${source}/tests/http/windows/winhttp_checks.cpp" ${objects}
                        -lwinhttp -o "${output}/winhttp_checks.exe" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "winhttp_checks.exe does not build")
endif()
