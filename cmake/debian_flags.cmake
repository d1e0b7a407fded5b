# An optimised Linux build compiles and links as Debian builds its packages: the flags that
# dpkg-buildflags gives with all of its hardening (fortified functions, stack protector,
# immediate binding, read-only relocations), so that the .deb made from it is a Debian one.
# Debug builds (the sanitizer presets) and the fuzz build keep their own flags.
if(WIN32 OR KN_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()
endif()
find_program(KN_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT KN_DPKG_BUILDFLAGS)
  kn_missing_test_dependency("dpkg-buildflags (Debian package dpkg-dev) not found: no Debian build flags")
  return()
endif()
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  # Run in the source tree, so that its file-prefix map makes the paths in the binaries
  # relative to it.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${KN_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE kn_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE kn_result)
  if(NOT kn_result EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(kn_${kind} UNIX_COMMAND "${kn_${kind}}")
endforeach()
add_compile_options(${kn_CPPFLAGS}
  "$<$<COMPILE_LANGUAGE:C>:${kn_CFLAGS}>" "$<$<COMPILE_LANGUAGE:CXX>:${kn_CXXFLAGS}>")
add_link_options(${kn_LDFLAGS})
set(KN_DEBIAN_FLAGS ON)
message(STATUS "Debian build flags: ${kn_CPPFLAGS} ${kn_CXXFLAGS} ${kn_LDFLAGS}")
