# SPDX-License-Identifier: GPL-3.0-or-later
# Installation (cmake --install build [--prefix DIR]) and the Debian package
# (cpack -G DEB from a portable build; scripts/package makes one).
#
#   <prefix>/games/vek                     (VEK_INSTALL_BINDIR)
#   <prefix>/share/man/man6/vek.6.gz
#   <prefix>/share/doc/vek/README.md
include(GNUInstallDirs)

# Debian keeps games, chess engines among them, in games/ and their manual pages in section 6.
set(VEK_INSTALL_BINDIR games CACHE STRING "Folder under the prefix that receives the vek binary")

configure_file(${VEK_ROOT}/doc/vek.6.in ${CMAKE_BINARY_DIR}/vek.6 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/vek.6.gz
  COMMAND gzip -9 -n -k -f vek.6
  DEPENDS ${CMAKE_BINARY_DIR}/vek.6
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
add_custom_target(manual_page DEPENDS ${CMAKE_BINARY_DIR}/vek.6.gz)
add_dependencies(vek manual_page)  # whatever builds the binary can install it

install(TARGETS vek RUNTIME DESTINATION ${VEK_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/vek.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${VEK_ROOT}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vek)
set(CPACK_PACKAGE_CONTACT "Ostrik <ostrik@vek.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chess engine for UCI graphical interfaces and the terminal")
# Lines of the long description, as dpkg shows them (at most 80 columns).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Vek plays chess through the Universal Chess Interface under any chess GUI"
  "or match manager, and lets a person play in the terminal through a text"
  "interface. It searches with a multi-threaded alpha-beta search over a small"
  "NNUE network compiled into the program and probes Syzygy endgame tablebases.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vek.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian revision 1 of the release: version 3.1-1, vek_3.1-1_amd64.deb.
set(VEK_DEBIAN_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VEK_DEBIAN_RELEASE})
# What Debian policy asks of a package beyond the installed files:
# package-files.cmake strips the binary as Debian does and adds these.
set(VEK_DEBIAN_DOC ${CMAKE_BINARY_DIR}/debian-doc)
configure_file(${VEK_ROOT}/doc/debian/changelog.in ${VEK_DEBIAN_DOC}/changelog.Debian @ONLY)
configure_file(${VEK_ROOT}/doc/debian/copyright ${VEK_DEBIAN_DOC}/copyright COPYONLY)
configure_file(${VEK_ROOT}/doc/debian/lintian-overrides ${VEK_DEBIAN_DOC}/overrides/vek COPYONLY)
set(CPACK_VEK_DEBIAN_DOC ${VEK_DEBIAN_DOC})
set(CPACK_VEK_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_VEK_BINARY ${VEK_INSTALL_BINDIR}/vek)
set(CPACK_VEK_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${VEK_ROOT}/src/linux-windows/package-files.cmake)
# A package must run on any machine of its architecture and carry Debian's
# hardening: package-check.cmake refuses builds for this machine's instruction
# set, sanitizer builds and builds without VEK_HARDENING.
set(CPACK_VEK_NATIVE ${VEK_NATIVE})
set(CPACK_VEK_SANITIZE "${VEK_SANITIZE}")
set(CPACK_VEK_HARDENING ${VEK_HARDENING})
set(CPACK_PROJECT_CONFIG_FILE ${VEK_ROOT}/src/linux-windows/package-check.cmake)
include(CPack)
