# How the installed programs are linked.
#
# The C++ runtime (libstdc++, libgcc) is linked into the program: loading it
# as shared libraries cost a posting run about 25 system calls and a third of
# its time. glibc stays shared. Every function and object lives in its own
# section (set for the whole build at the top), so the linker drops what no
# program uses, and libraries whose symbols are not used (libm, which the
# compiler driver always names) are not loaded at all.
#
# Release builds link the programs without a symbol table (-s): voceral's
# integrity check reads its whole file at every start, and the table was a
# sixth of it. The seal is appended after this link, so the program is
# stripped and sealed at once; the other build types keep their symbols for
# the debugger.
#
# Sanitizer and fuzzer builds keep the shared runtime: their run-time
# libraries replace parts of it and expect to find it shared.
function(voceral_program_link target)
  target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,--as-needed
    $<$<CONFIG:Release,MinSizeRel>:-s>)
  if(NOT WIN32)
    # The usual hardening of an ELF program: every symbol bound at start,
    # the relocated data read-only after.
    target_link_options(${target} PRIVATE -Wl,-z,now -Wl,-z,relro)
  endif()
  if(NOT VOCERAL_SANITIZE AND NOT VOCERAL_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
