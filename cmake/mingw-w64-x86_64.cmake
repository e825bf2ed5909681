# Cross-compiles the native Windows (x86-64) programs with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix: the POSIX thread model, which C++20's
# std::thread and std::mutex need) and runs what the build and CTest execute
# under Wine (tools/wine-run).
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VOCERAL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VOCERAL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOCERAL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VOCERAL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VOCERAL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that need no DLL beside them: the C and C++ runtimes and the
# thread library linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Build steps (the seal) and tests run the cross-built programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
