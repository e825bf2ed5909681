# Install rules and the Debian package.
#
#   cmake --install <build> [--prefix <dir>]   bin/voceral, bin/hudson-dump,
#                                              share/man/man1/*.1
#   cpack -G DEB --config <build>/CPackConfig.cmake
#
# voceral carries an integrity seal appended to the linked executable (a
# marker and the CRC-32 of every byte in front of it), and refuses to run when
# its file differs in any byte. Installing therefore copies the executables
# byte for byte: no stripping, no RPATH rewriting, no relinking.

include(GNUInstallDirs)

# Stripping (`cmake --install --strip`, the install/strip target, or a CPack
# generator asked to strip) would break the seal; refuse it before anything is
# copied rather than install a program that cannot start.
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    message(FATAL_ERROR
      "voceral must be installed unstripped: its executable carries an integrity "
      "seal, and a stripped copy refuses to run. Install without --strip.")
  endif()
]])

foreach(program voceral hudson-dump)
  if(TARGET ${program})
    # Link the build-tree executable exactly as it will be installed, so that
    # install never rewrites or relinks it (both would break the seal).
    set_target_properties(${program} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES
  ${PROJECT_SOURCE_DIR}/doc/voceral.1
  ${PROJECT_SOURCE_DIR}/doc/hudson-dump.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- Debian package ---------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "voceral")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Voceral developers")
set(CPACK_PACKAGE_CONTACT "Voceral developers <voceral@localhost>")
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
# Depends: from the shared libraries the executables link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A separate debug-symbol package would strip the executables.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")

include(CPack)
