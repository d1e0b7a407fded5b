# What an installation holds beyond the targets' own install rules, and the packages made of it:
# on Linux a Debian package "knqp" of the tools, on Windows a zip to unpack and register and a
# setup program that does both.
include(GNUInstallDirs)

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KNBootloader developers")
set(CPACK_PACKAGE_CONTACT "KNBootloader developers <knbootloader@example.org>")
# The debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/out/")

if(KN_POSIX)
  set(knqp_docdir ${CMAKE_INSTALL_DATADIR}/doc/knqp)
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample.hex ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${knqp_docdir})
  install(FILES ${PROJECT_SOURCE_DIR}/data/completion/knqp ${PROJECT_SOURCE_DIR}/data/completion/knqp-sim
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

  # Debian wants the copyright file and a compressed changelog in every package's doc folder.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
  find_program(KN_GZIP gzip)
  if(KN_GZIP)
    # Written at every build, so that the entry carries the date of the build it comes from.
    add_custom_target(package_changelog ALL
      COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
        -DOUTPUT=${CMAKE_BINARY_DIR}/debian/changelog -DPROJECT_VERSION=${PROJECT_VERSION}
        "-DCPACK_PACKAGE_CONTACT=${CPACK_PACKAGE_CONTACT}"
        -P ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.cmake
      COMMAND ${KN_GZIP} -9nkf ${CMAKE_BINARY_DIR}/debian/changelog
      BYPRODUCTS ${CMAKE_BINARY_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz
      COMMENT "Package changelog"
      VERBATIM)
    install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${knqp_docdir})
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${knqp_docdir})
  # Stripped as a Debian build strips: the plug-in, installed as a plain file (host/) that an
  # install with stripping leaves as it is, and the programs, without the compiler's comment
  # and note sections.
  if(CMAKE_STRIP AND TARGET KNBootloader AND TARGET knqp AND TARGET knqp-sim)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
          --remove-section=.note --strip-unneeded
          \"\${root}/${CMAKE_INSTALL_LIBDIR}/knqp/$<TARGET_FILE_NAME:KNBootloader>\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
          --remove-section=.note
          \"\${root}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:knqp>\"
          \"\${root}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:knqp-sim>\")
      endif()")
  endif()

  # Manual pages from the tools' own --help, so they never drift from it.
  find_program(KN_HELP2MAN help2man)
  if(KN_HELP2MAN AND KN_GZIP AND TARGET knqp AND TARGET knqp-sim AND NOT CMAKE_CROSSCOMPILING)
    set(knqp_man_pages)
    foreach(tool knqp knqp-sim)
      set(page ${CMAKE_BINARY_DIR}/man/${tool}.1)
      set(include_file ${PROJECT_SOURCE_DIR}/docs/man/${tool}.h2m)
      # gzip -n keeps the timestamp out, so a rebuild makes the same file.
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${KN_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
          --include=${include_file} --output=${page} $<TARGET_FILE:${tool}>
        COMMAND ${KN_GZIP} -9nf ${page}
        DEPENDS ${tool} ${include_file}
        COMMENT "Manual page of ${tool}"
        VERBATIM)
      list(APPEND knqp_man_pages ${page}.gz)
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${knqp_man_pages})
    install(FILES ${knqp_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    kn_missing_test_dependency("help2man or gzip not found: no manual pages")
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME knqp)
  set(CPACK_DEBIAN_PACKAGE_NAME knqp)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The package is built for /usr, whatever prefix the build tree installs to.
  set(knqp_plugin_dir /usr/${CMAKE_INSTALL_LIBDIR}/knqp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/postrm.in ${CMAKE_BINARY_DIR}/debian/postrm @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/postinst.in ${CMAKE_BINARY_DIR}/debian/postinst @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
  # Our own postinst also keeps CPack from adding one that runs ldconfig.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postrm
    ${CMAKE_BINARY_DIR}/debian/postinst)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "programmer for boards with the Vantrel serial bootloader")
  # The summary is the control file's first description line; this text follows it.
  set(CPACK_PACKAGE_DESCRIPTION
    "knqp programs, reads, verifies and erases a microcontroller board through its
resident bootloader over a serial line, driving the Vantrel Quick Programmer
plug-in (libKNBootloader.so) as the IDE drives it. With --sim it serves the
command from an embedded simulated board instead of a real one; knqp-sim is the
same board on a pseudo-terminal, for scripts and tests without hardware.")
elseif(WIN32)
  # A flat folder: knqp.exe finds the plug-in and the database beside itself, and the plug-in
  # keeps its port setting beside itself too.
  install(TARGETS KNBootloader RUNTIME DESTINATION . LIBRARY DESTINATION .)
  if(TARGET knqp)
    install(TARGETS knqp RUNTIME DESTINATION .)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/data/devices.toml ${PROJECT_SOURCE_DIR}/data/sample.hex
    ${PROJECT_SOURCE_DIR}/data/knqp-result.schema.json DESTINATION .)
  # The project's licence and the notices of what is compiled into the Windows files.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY
    NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/docs/THIRD-PARTY-NOTICES.txt
    ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
    DESTINATION .)
  # Line ends that every Windows editor shows.
  configure_file(${PROJECT_SOURCE_DIR}/docs/README-windows.txt
    ${CMAKE_BINARY_DIR}/README-windows.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README-windows.txt DESTINATION .)

  # The help file the pages' Help buttons open (found beside the DLL), and scripts that
  # register it elsewhere and take that back.
  find_program(KN_CHMCMD chmcmd)
  if(KN_CHMCMD)
    file(GLOB knqp_help_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/help/*)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/KNBootloader.chm
      COMMAND bash ${PROJECT_SOURCE_DIR}/docs/help/build_chm.sh ${CMAKE_BINARY_DIR}/KNBootloader.chm
      DEPENDS ${knqp_help_sources}
      COMMENT "Help file KNBootloader.chm"
      VERBATIM)
    add_custom_target(help_file ALL DEPENDS ${CMAKE_BINARY_DIR}/KNBootloader.chm)
    install(FILES ${CMAKE_BINARY_DIR}/KNBootloader.chm
      ${PROJECT_SOURCE_DIR}/docs/help/register-help.cmd
      ${PROJECT_SOURCE_DIR}/docs/help/unregister-help.cmd DESTINATION .)
  else()
    kn_missing_test_dependency("chmcmd (Debian package fp-utils) not found: no help file")
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME KNBootloader)
  set(CPACK_PACKAGE_FILE_NAME KNBootloader-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

  # KNBootloader-VERSION-setup.exe: the same files in a folder of the user's choice, the DLL
  # registered, the help registered for that folder, knqp.exe on the PATH if asked; an
  # uninstaller that takes back all of it. /S installs and uninstalls silently.
  find_program(KN_MAKENSIS makensis)
  if(KN_MAKENSIS)
    list(APPEND CPACK_GENERATOR NSIS)
    set(CPACK_NSIS_EXECUTABLE ${KN_MAKENSIS})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/nsis/cpack_project_config.cmake.in
      ${CMAKE_BINARY_DIR}/cpack_project_config.cmake @ONLY)
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_project_config.cmake)
    # Our template differs from CMake's in the folder put on the PATH and a key it takes back.
    list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/nsis)
    set(CPACK_PACKAGE_INSTALL_DIRECTORY KNBootloader)
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY KNBootloader)
    set(CPACK_NSIS_PACKAGE_NAME "Vantrel Quick Programmer ${PROJECT_VERSION}")
    set(CPACK_NSIS_DISPLAY_NAME "Vantrel Quick Programmer (KNBootloader ${PROJECT_VERSION})")
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
    set(CPACK_NSIS_MODIFY_PATH ON)
    set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
    set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
    set(CPACK_NSIS_MENU_LINKS
      "KNBootloader.chm" "Vantrel Quick Programmer Help"
      "README-windows.txt" "Vantrel Quick Programmer README")
    set(knqp_help_key "Software\\Delvoria\\KORVAN IDE\\Help\\Programmers")
    set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  ClearErrors
  RegDLL '$INSTDIR\\KNBootloader.dll'
  IfErrors 0 +2
    MessageBox MB_OK|MB_ICONSTOP 'KNBootloader.dll could not be registered.' /SD IDOK
  WriteRegStr HKLM '${knqp_help_key}' 'Vantrel Quick Programmer' '$INSTDIR\\KNBootloader.chm'")
    set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  UnRegDLL '$INSTDIR\\KNBootloader.dll'
  DeleteRegValue HKLM '${knqp_help_key}' 'Vantrel Quick Programmer'
  DeleteRegKey /ifempty HKLM '${knqp_help_key}'
  DeleteRegKey /ifempty HKLM 'Software\\Delvoria\\KORVAN IDE\\Help'")
  endif()
endif()

include(CPack)
