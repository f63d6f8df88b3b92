# The Debian package, made by `cpack -G DEB` in a build configured for /usr (scripts/package.sh
# makes and checks it). The libraries the programs link are found by dpkg-shlibdeps; the rest
# of what they need at run time is named here.
set(CORVANE_MAINTAINER "Corvane developers <developers@corvane.invalid>"
    CACHE STRING "The Debian package's maintainer")

find_program(CORVANE_GZIP gzip REQUIRED)

# corvane_install_compressed(SOURCE DESTINATION): installs SOURCE compressed with gzip, as Debian
# keeps manual pages and changelogs (-n: no name or time stamp inside, so the same text gives
# the same bytes).
function(corvane_install_compressed source destination)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "'${CORVANE_GZIP}' -9nc \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "compress_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination})
endfunction()

# The Debian documentation every package carries: the copyright file and the changelog.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)
# The changelog is signed by the package's maintainer.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
corvane_install_compressed(${PROJECT_BINARY_DIR}/changelog ${CMAKE_INSTALL_DATADIR}/doc/corvane)
# The help pages are the program's own data, opened by its Help menu, not documentation of
# the package: they stay in share/corvane/help, where the program looks for them.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME corvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT "${CORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer of Windows event logs and the systemd journal")
# CPack puts the summary first and indents the rest; an empty line parts two paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Corvane lists the events of the Application, Security and System logs of
a folder of Windows .evtx files, of one .evtx file, or of this machine's
systemd journal, one row per event with the selected event's message below
the list. It sorts, finds, filters and looks events up on the web, and stays
quick on logs of millions of events.

corvane-query runs a WQL query over the same logs and prints the matching
events as CSV, JSON lines or event XML, for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plugins (the window cannot open without one) are a package of their own.
# libhivex and libsqlite3 are opened when a Windows tree's registry or a message catalog is
# first read, so the package's library scan does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libhivex0, libsqlite3-0")
# xdg-open hands lookups and help pages to the browser; gss-ntlmssp gives the GSS-API the NTLM
# that password logins to remote computers use. Both are recommended, not required: without
# gss-ntlmssp files, the journal, Kerberos logins and Basic over HTTPS still work, and a password
# login says to install it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gss-ntlmssp")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
