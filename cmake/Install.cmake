# Installation and Debian packaging, included from the top-level
# CMakeLists.txt after the quillon target is defined.
#
# cmake --install BUILD installs bin/quillon, share/man/man1/quillon.1.gz and,
# in share/doc/quillon, the README, the editor recipes, the changelog and the
# license under CMAKE_INSTALL_PREFIX; cpack -G DEB in BUILD makes a .deb holding
# the same files under /usr. tests/package/deb_test.sh checks the package,
# lintian included.

include(GNUInstallDirs)

set(QUILLON_PACKAGE_MAINTAINER "Quillon developers <quillon@example.org>")

install(TARGETS quillon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian compresses manual pages and the longer documents with gzip -9n (no
# name or time stamp in the header, so the package builds the same twice).
# Without gzip (not a Debian-like system) they are installed as they are.
find_program(QUILLON_GZIP gzip)
set(QUILLON_GZIPPED_DIR ${PROJECT_BINARY_DIR}/gzipped)
set(QUILLON_GZIPPED_FILES)
function(quillon_install_gzipped source destination name)
  if(NOT QUILLON_GZIP)
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  set(copy ${QUILLON_GZIPPED_DIR}/${destination}/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${QUILLON_GZIP} -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
  install(FILES ${copy}.gz DESTINATION ${destination})
  set(QUILLON_GZIPPED_FILES ${QUILLON_GZIPPED_FILES} ${copy}.gz PARENT_SCOPE)
endfunction()

quillon_install_gzipped(${PROJECT_SOURCE_DIR}/man/quillon.1 ${CMAKE_INSTALL_MANDIR}/man1 quillon.1)
quillon_install_gzipped(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_INSTALL_DOCDIR} README.md)
quillon_install_gzipped(${PROJECT_SOURCE_DIR}/docs/editors.md ${CMAKE_INSTALL_DOCDIR} editors.md)
# A package whose version has no Debian revision is "native": its changelog
# is this one, in Debian's format.
quillon_install_gzipped(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${CMAKE_INSTALL_DOCDIR} changelog)
if(QUILLON_GZIPPED_FILES)
  add_custom_target(quillon_docs ALL DEPENDS ${QUILLON_GZIPPED_FILES})
endif()
# Debian wants the license as /usr/share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)

set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "Quillon developers")
set(CPACK_PACKAGE_CONTACT ${QUILLON_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "re-indent HTML source, as a filter for text editors")
# Lines of at most 80 characters: the package tools show them as they are.
set(CPACK_PACKAGE_DESCRIPTION
    "Quillon reads HTML on standard input and writes it re-indented to
standard output. Text editors start it as an external tool with fixed
arguments on the document or the selection. It changes only the blanks at
the start of lines and line breaks, works line by line in constant memory,
and passes every other byte unchanged.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILLON_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Depends: on the C and C++ runtimes, found by dpkg-shlibdeps (package dpkg-dev)
# where it is installed.
find_program(QUILLON_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILLON_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
