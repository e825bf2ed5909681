# Install rules and the Debian package.
#
#   cmake --install <build> [--prefix <dir>]   bin/voceral, bin/hudson-dump,
#                                              share/man/man1/*.1.gz,
#                                              share/doc/voceral/{copyright,changelog.gz,
#                                              README.md.gz, examples/},
#                                              share/lintian/overrides/voceral (the
#                                              build types that keep the symbol table)
#   cpack -G DEB --config <build>/CPackConfig.cmake
#
# voceral carries an integrity seal appended to the linked executable (a
# marker and the CRC-32 of every byte in front of it), and refuses to run when
# its file differs in any byte. Installing therefore copies it byte for byte:
# no stripping, no RPATH rewriting, no relinking.

include(GNUInstallDirs)

include(${CMAKE_CURRENT_LIST_DIR}/RefuseStrip.cmake)

foreach(program voceral hudson-dump)
  if(TARGET ${program})
    # Link the build-tree executable exactly as it will be installed, so that
    # install never rewrites or relinks it (both would break the seal).
    set_target_properties(${program} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# hudson-dump carries no seal: it is installed stripped, as Debian's binaries
# are (the same options as dh_strip).
if(TARGET hudson-dump AND CMAKE_STRIP)
  install(CODE "set(voceral_strip \"${CMAKE_STRIP}\")
                set(voceral_bindir \"${CMAKE_INSTALL_BINDIR}\")")
  install(CODE [[
    set(installed "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${voceral_bindir}/hudson-dump")
    execute_process(COMMAND "${voceral_strip}" --remove-section=.comment --remove-section=.note
                            --strip-unneeded "${installed}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "stripping ${installed} failed: ${result}")
    endif()
  ]])
endif()

# --- Package documents: manual pages, changelog and copyright ---------------
# The Maintainer field, also the changelog's signer and the copyright file's
# contact; a builder sets their own with -DVOCERAL_PACKAGE_MAINTAINER=...
set(VOCERAL_PACKAGE_MAINTAINER "Voceral developers <voceral@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")

set(package_docs ${CMAKE_BINARY_DIR}/package-docs)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${package_docs}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${package_docs}/changelog @ONLY)

# Manual pages and the changelog are installed compressed, as Debian wants.
set(compressed "")
foreach(source IN ITEMS ${PROJECT_SOURCE_DIR}/doc/voceral.1 ${PROJECT_SOURCE_DIR}/doc/hudson-dump.1
                        ${package_docs}/changelog ${PROJECT_SOURCE_DIR}/README.md)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${package_docs}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${package_docs}/${name}.gz
            -P ${PROJECT_SOURCE_DIR}/packaging/gzip.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/packaging/gzip.cmake
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND compressed ${package_docs}/${name}.gz)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${compressed})

install(FILES ${package_docs}/voceral.1.gz ${package_docs}/hudson-dump.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_docs}/copyright ${package_docs}/changelog.gz ${package_docs}/README.md.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Unattended runs, ready to copy: a systemd service and timer pair for one
# board directory (a template, the directory as instance) and a cron.d file.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/examples/voceral@.service
              ${PROJECT_SOURCE_DIR}/packaging/examples/voceral@.timer
              ${PROJECT_SOURCE_DIR}/packaging/examples/cron.d-voceral
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# A Release voceral is linked without its symbol table before it is sealed
# (ProgramLink.cmake). The other build types keep the table, which the seal
# then covers; lintian is told so, with the reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME voceral
  CONFIGURATIONS Debug RelWithDebInfo)

# --- Debian package ---------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "voceral")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Voceral developers")
set(CPACK_PACKAGE_CONTACT "${VOCERAL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "post an advertisement into a Hudson message base, at most once every few days")
set(CPACK_PACKAGE_DESCRIPTION
    "Voceral posts an advertisement text file as a message into a board of a\n"
    "Hudson message base (MSGINFO.BBS, MSGIDX.BBS, MSGHDR.BBS, MSGTXT.BBS,\n"
    "MSGTOIDX.BBS), byte-compatible with the DOS bulletin-board world, at most\n"
    "once every configured number of days. It runs unattended from cron or a\n"
    "systemd timer, shares the base with a running board through the agreed\n"
    "byte-range lock, and tells the calling script what happened through its\n"
    "exit code. hudson-dump shows a message base and checks its consistency.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The control file's Description: the summary, then CPACK_PACKAGE_DESCRIPTION.
# Depends: from the shared libraries the executables link (dpkg-shlibdeps):
# the C library, and voceral's terminal library (libtinfo6 on Debian).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A separate debug-symbol package would strip the executables.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")

include(CPack)
