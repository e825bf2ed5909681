# Install rules and the zip for Windows (a cross build).
#
#   cmake --install <build> --prefix <dir>     voceral.exe, hudson-dump.exe,
#                                              README.TXT, VOCERAL.TXT,
#                                              HUDSON-DUMP.TXT, LICENSE,
#                                              TAREA.CMD in <dir>
#   cpack -G ZIP --config <build>/CPackConfig.cmake   voceral-2.0-win64.zip
#
# Everything sits in one folder, the way a sysop unpacks it into the board's
# directory. The texts are Windows text files (CR LF, UTF-16LE with a
# byte-order mark; LICENSE CR LF in ASCII); the manual pages are rendered to
# plain text. voceral.exe
# carries its integrity seal, so it is copied byte for byte (never stripped).

find_program(VOCERAL_GROFF groff REQUIRED)  # Debian package groff-base

# Each text through packaging/windows-text.sh: CR LF, UTF-16LE with its
# byte-order mark, the one encoding that Notepad and cmd's "type" both read.
set(windows_text ${PROJECT_SOURCE_DIR}/packaging/windows-text.sh)
set(windows_texts "")
foreach(page voceral hudson-dump)
  string(TOUPPER ${page} upper)
  set(text ${CMAKE_BINARY_DIR}/${upper}.TXT)
  add_custom_command(OUTPUT ${text}
    COMMAND sh -c "'${VOCERAL_GROFF}' -man -Tutf8 -P-cbou \"$0\" | sh \"$2\" \"$1\""
            ${PROJECT_SOURCE_DIR}/doc/${page}.1 ${text} ${windows_text}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}.1 ${windows_text}
    COMMENT "Rendering the ${page} manual as plain text"
    VERBATIM)
  list(APPEND windows_texts ${text})
endforeach()
set(readme_text ${CMAKE_BINARY_DIR}/README.TXT)
add_custom_command(OUTPUT ${readme_text}
  COMMAND sh -c "sh \"$2\" \"$1\" < \"$0\"" ${PROJECT_SOURCE_DIR}/README.md ${readme_text}
          ${windows_text}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${windows_text}
  VERBATIM)
list(APPEND windows_texts ${readme_text})
# The licence stays ASCII, as written; only its line ends become CR LF.
set(license_text ${CMAKE_BINARY_DIR}/LICENSE)
add_custom_command(OUTPUT ${license_text}
  COMMAND sh -c "sed 's/$/\r/' \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/LICENSE ${license_text}
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)
add_custom_target(windows_texts ALL DEPENDS ${windows_texts} ${license_text})

include(${CMAKE_CURRENT_LIST_DIR}/RefuseStrip.cmake)
foreach(program voceral hudson-dump)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
  endif()
endforeach()
install(FILES ${windows_texts} DESTINATION .)
# The licence (CR LF), and the Task Scheduler example (a daily task in the
# board's directory).
install(FILES ${license_text} ${PROJECT_SOURCE_DIR}/packaging/windows/TAREA.CMD DESTINATION .)

set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_NAME "voceral")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Voceral developers")
set(CPACK_PACKAGE_FILE_NAME "voceral-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES OFF)
include(CPack)
