# GoogleTest built from source, where no prebuilt one fits the compiler: a
# cross build for Windows finds none. Debian's libgtest-dev ships the sources
# under /usr/src/googletest.
set(ZOLK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${ZOLK_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest found, and no sources in ${ZOLK_GTEST_SOURCE_DIR}: install libgtest-dev")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${ZOLK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# It defines GTest::gtest, GTest::gtest_main and GTest::gmock itself.
