# Self-registration, module information and help: kn_registration, linked into the plug-in.
add_library(kn_registration STATIC
  ${CMAKE_CURRENT_LIST_DIR}/registrar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help.cpp)
target_include_directories(kn_registration PUBLIC ${PROJECT_SOURCE_DIR})
if(WIN32)
  target_sources(kn_registration PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/system_registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/registration_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/help_viewer.cpp)
  target_link_libraries(kn_registration PUBLIC advapi32 ole32 oleaut32 uuid user32 version)
endif()
