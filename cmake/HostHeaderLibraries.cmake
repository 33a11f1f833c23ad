# The header-only command-line parser of the inspector (CLI11) for a cross
# build. The host's copy lives in its /usr/include, which also holds glibc's
# headers and so must never be on the cross compiler's include path: only
# these headers are copied under the build tree and used from there.
set(ZOLK_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the host keeps CLI/CLI.hpp")

set(_zolk_staged ${CMAKE_BINARY_DIR}/host-include)
if(NOT EXISTS ${ZOLK_HOST_INCLUDE_DIR}/CLI/CLI.hpp)
  message(FATAL_ERROR "${ZOLK_HOST_INCLUDE_DIR}/CLI/CLI.hpp is missing: install libcli11-dev")
endif()
file(COPY ${ZOLK_HOST_INCLUDE_DIR}/CLI DESTINATION ${_zolk_staged})
set(CLI11_INCLUDE_DIR ${_zolk_staged} CACHE PATH "CLI11 headers" FORCE)
