# Which frontend calls of OBS 30 and 31 does the SDK's obs-frontend-api.h already declare?
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

cmake_push_check_state(RESET)
get_target_property(_vexa_frontend_includes OBS::obs-frontend-api INTERFACE_INCLUDE_DIRECTORIES)
get_target_property(_vexa_obs_includes OBS::libobs INTERFACE_INCLUDE_DIRECTORIES)
set(CMAKE_REQUIRED_INCLUDES ${_vexa_frontend_includes} ${_vexa_obs_includes})
set(CMAKE_REQUIRED_DEFINITIONS -DHAVE_OBSCONFIG_H)
set(CMAKE_REQUIRED_QUIET ON)
# Only compile: whether the symbol links is the library's business, not the header's.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VEXA_FRONTEND_DEFINITIONS "")
foreach(_vexa_call IN ITEMS add_dock_by_id remove_dock get_user_config)
  string(TOUPPER "${_vexa_call}" _vexa_upper)
  check_cxx_source_compiles("
#include <obs-frontend-api.h>
void *vexa_probe() { return reinterpret_cast<void *>(&obs_frontend_${_vexa_call}); }
" VEXA_SDK_HAS_${_vexa_upper})
  if(VEXA_SDK_HAS_${_vexa_upper})
    list(APPEND VEXA_FRONTEND_DEFINITIONS VEXA_SDK_HAS_${_vexa_upper})
  endif()
endforeach()
cmake_pop_check_state()

# An SDK with the dock calls is OBS 30 or later: link its frontend library, as OBS
# itself provides it (the user configuration of OBS 31 is looked up at run time, so a
# module built against 31 still runs in 30). An older SDK's library lacks the calls the
# module needs; the hosting process then provides every frontend call, and the module
# leaves them unresolved until it is loaded.
if(VEXA_SDK_HAS_ADD_DOCK_BY_ID AND VEXA_SDK_HAS_REMOVE_DOCK)
  set(VEXA_LINK_FRONTEND_API ON)
else()
  set(VEXA_LINK_FRONTEND_API OFF)
endif()
message(STATUS "vexa: SDK frontend calls present: ${VEXA_FRONTEND_DEFINITIONS}; link obs-frontend-api: ${VEXA_LINK_FRONTEND_API}")
