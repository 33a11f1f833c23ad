# Installs the build in BUILD_DIR into a fresh PREFIX and checks that both
# tools and the three man pages arrived. Run as `cmake -P` by CTest.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

foreach(tool zolk zolk-inspect)
  set(binary ${PREFIX}/${BINDIR}/${tool}${EXE_SUFFIX})
  if(NOT EXISTS ${binary} OR IS_DIRECTORY ${binary})
    message(FATAL_ERROR "not installed: ${binary}")
  endif()
endforeach()

# Each man page is a roff page of its section, in that section's folder, and
# names what it describes.
foreach(entry zolk:1 zolk-inspect:1 zolk.scp:5)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 section)
  set(page ${PREFIX}/${MANDIR}/man${section}/${name}.${section})
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "not installed: ${page}")
  endif()
  string(TOUPPER ${name} title)
  file(STRINGS ${page} header REGEX "^\\.TH ")
  if(NOT header MATCHES "^\\.TH \"${title}\" \"${section}\"")
    message(FATAL_ERROR "${page} is no section ${section} man page of ${name}: '${header}'")
  endif()
  string(REPLACE "." "\\." name_pattern ${name})
  file(STRINGS ${page} name_line REGEX "^${name_pattern} - ")
  if(name_line STREQUAL "")
    message(FATAL_ERROR "${page} has no NAME line for ${name}")
  endif()
endforeach()

# The installed inspector runs from its new place.
if(EXE_SUFFIX STREQUAL "")
  execute_process(COMMAND ${PREFIX}/${BINDIR}/zolk-inspect --version
                  RESULT_VARIABLE result OUTPUT_VARIABLE version)
  if(NOT result EQUAL 0 OR NOT version MATCHES "^zolk-inspect ")
    message(FATAL_ERROR "installed zolk-inspect --version gave ${result}: ${version}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed and found both tools and the three man pages")
