# Builds the Linux release packages as a release is built: the ubuntu-x86_64 preset in a
# build folder of its own, the sample page script, CPack.
#   cmake -Dsource=<tree> -Dbuild=<folder> -Dpage_script=<file> -Drepo_url=<address> -P build_packages.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${build}/packages")
execute_process(COMMAND ${CMAKE_COMMAND} --preset ubuntu-x86_64 -B "${build}" -DVEXA_PAGE_SCRIPT=${page_script}
                        -DVEXA_DATA_REPO_URL=${repo_url} WORKING_DIRECTORY "${source}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the ubuntu-x86_64 preset does not configure")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the release build fails")
endif()
execute_process(COMMAND cpack --config "${build}/CPackConfig.cmake" WORKING_DIRECTORY "${build}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack fails")
endif()
