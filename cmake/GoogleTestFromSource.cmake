# GoogleTest for a cross build: compiled from Debian's googletest source
# package (/usr/src/googletest) with the cross compiler, since the host's
# libgtest is a Linux library. Its build provides the GTest::gtest and
# GTest::gtest_main targets that find_package(GTest) gives a Linux build.
set(VOCERAL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources for cross builds (Debian package googletest)")
if(NOT EXISTS ${VOCERAL_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${VOCERAL_GOOGLETEST_SOURCE_DIR}")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VOCERAL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own sources are not held to this project's warning flags.
foreach(target gtest gtest_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
endforeach()

# Every Wine start costs a fraction of a second: CTest runs each test program
# once, as one test, instead of once per test case (replacing GoogleTest's
# gtest_discover_tests for this build).
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  add_test(NAME ${target} COMMAND ${target})
  if(arg_PROPERTIES)
    set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
