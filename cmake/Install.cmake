# Installation and Debian packaging. Include this from the top-level
# CMakeLists.txt after the quillon target is defined:
#
#   include(cmake/Install.cmake)
#
# cmake --install BUILD installs bin/quillon and share/man/man1/quillon.1 under
# CMAKE_INSTALL_PREFIX; cpack -G DEB in BUILD makes a .deb holding the same
# files under /usr.

include(GNUInstallDirs)

install(TARGETS quillon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../man/quillon.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian wants the license as /usr/share/doc/<package>/copyright.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)

set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "Quillon developers")
set(CPACK_PACKAGE_CONTACT "Quillon developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "re-indent HTML source, as a filter for text editors")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillon reads HTML on standard input and writes it re-indented to standard output. \
Text editors start it as an external tool with fixed arguments on the document or \
the selection. It changes only the blanks at the start of lines and line breaks, \
works line by line in constant memory, and passes every other byte unchanged.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
if(PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillon developers")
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
