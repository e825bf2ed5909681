# The text terminal: the screen grid, the in-memory test terminal, key
# decoding, rendering and the host terminal (terminfo from libtinfo, Debian
# package libncurses-dev).
# The static archive first: loading one more shared library would cost every
# run nine system calls, and only SETUP uses the terminal.
find_library(VOCERAL_TINFO_LIBRARY NAMES libtinfo.a tinfo ncursesw ncurses REQUIRED)
find_path(VOCERAL_TERM_H_DIR term.h REQUIRED)

add_library(voceral_terminal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/key_decoder.cc
  ${CMAKE_CURRENT_LIST_DIR}/mem_terminal.cc
  ${CMAKE_CURRENT_LIST_DIR}/posix_terminal.cc
  ${CMAKE_CURRENT_LIST_DIR}/screen_grid.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_caps.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminal_renderer.cc
  ${CMAKE_CURRENT_LIST_DIR}/terminfo.cc
)
target_include_directories(voceral_terminal PRIVATE ${VOCERAL_TERM_H_DIR})
target_link_libraries(voceral_terminal PUBLIC voceral_platform PRIVATE ${VOCERAL_TINFO_LIBRARY})
