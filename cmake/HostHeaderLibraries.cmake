# The header-only libraries of the inspector and its tests (CLI11, stb) for a
# cross build. The host's copies live in its /usr/include, which also holds
# glibc's headers and so must never be on the cross compiler's include path:
# only these headers are copied under the build tree and used from there.
set(ZOLK_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the host keeps CLI/CLI.hpp and stb/stb_image_write.h")

set(_zolk_staged ${CMAKE_BINARY_DIR}/host-include)
foreach(_header CLI/CLI.hpp stb/stb_image_write.h)
  if(NOT EXISTS ${ZOLK_HOST_INCLUDE_DIR}/${_header})
    message(FATAL_ERROR "${ZOLK_HOST_INCLUDE_DIR}/${_header} is missing: install libcli11-dev and libstb-dev")
  endif()
endforeach()
file(COPY ${ZOLK_HOST_INCLUDE_DIR}/CLI DESTINATION ${_zolk_staged})
# All of stb: its headers are header-only libraries (the tests also decode PNGs).
file(COPY ${ZOLK_HOST_INCLUDE_DIR}/stb DESTINATION ${_zolk_staged})
set(CLI11_INCLUDE_DIR ${_zolk_staged} CACHE PATH "CLI11 headers" FORCE)
set(STB_INCLUDE_DIR ${_zolk_staged}/stb CACHE PATH "stb_image_write.h" FORCE)
