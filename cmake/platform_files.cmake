# The files of src/ that belong to one platform, relative to src/; every other .cpp under
# src/ is built everywhere. src/CMakeLists.txt takes the module's from here, and the
# Windows compile test (tests/windows/) reads it each time it runs, to leave out the files
# a Windows build does not take.
set(VEXA_WINDOWS_FILES files/new_file_windows.cpp update/http_backend_winhttp.cpp)
# Linux and the other systems with POSIX calls and libcurl.
set(VEXA_POSIX_FILES files/new_file_posix.cpp update/http_backend_curl.cpp)
