# Stripping (`cmake --install --strip`, the install/strip target, or a CPack
# generator asked to strip) would break the integrity seal of voceral; refuse
# it before anything is copied rather than install a program that cannot
# start. Included by the install rules of every host.
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    message(FATAL_ERROR
      "voceral must be installed unstripped: its executable carries an integrity "
      "seal, and a stripped copy refuses to run. Install without --strip.")
  endif()
]])
