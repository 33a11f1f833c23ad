# CPack's step between staging and packing the Debian package
# (CPACK_PRE_BUILD_SCRIPTS in CMakeLists.txt): the files that the install
# rules staged in CPACK_TEMPORARY_DIRECTORY take Debian's layout.
#  - The man pages are compressed with gzip -9n, which writes neither name
#    nor time into the header.
#  - LICENSE becomes /usr/share/doc/zolk/copyright, in the machine-readable
#    form.
#  - /usr/share/doc/zolk/changelog.gz says which version this is, dated by
#    SOURCE_DATE_EPOCH (string(TIMESTAMP) takes it), as every time in the
#    package is.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY})
set(doc ${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME})
find_program(GZIP gzip REQUIRED)

function(compress file)
  execute_process(COMMAND ${GZIP} -9n ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()

file(GLOB pages ${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/man*/*)
if(NOT pages)
  message(FATAL_ERROR "no man pages staged: the release needs pandoc")
endif()
foreach(page IN LISTS pages)
  compress(${page})
endforeach()

# LICENSE is "MIT License", the copyright line, then the text.
file(READ ${CPACK_RESOURCE_FILE_LICENSE} license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "${CPACK_RESOURCE_FILE_LICENSE} is not the MIT license with one copyright line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" text)
# A field's continuation lines start with a space; an empty one is " .".
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
file(WRITE ${doc}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
     "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     " ${text}\n")
file(REMOVE ${doc}/LICENSE)

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc}/changelog
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n"
     "\n"
     "  * Release ${CPACK_PACKAGE_VERSION}.\n"
     "\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
compress(${doc}/changelog)
# Whatever the umask: files rw-r--r--.
file(CHMOD ${doc}/copyright ${doc}/changelog.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
