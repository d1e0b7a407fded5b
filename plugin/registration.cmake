# Self-registration, module information and help: kn_registration, linked into the plug-in.
add_library(kn_registration STATIC
  ${CMAKE_CURRENT_LIST_DIR}/registrar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registration.cpp)
target_include_directories(kn_registration PUBLIC ${PROJECT_SOURCE_DIR})
if(WIN32)
  target_sources(kn_registration PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/win32/help.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32/help_viewer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32/module_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32/registration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32/system_registry.cpp)
  target_link_libraries(kn_registration PUBLIC kn_platform advapi32 ole32 oleaut32 uuid user32 version)
else()
  target_sources(kn_registration PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/posix/help.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/registration.cpp)
endif()
