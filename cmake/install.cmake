# Install rules and the Debian package.
#
# Layout under the prefix:
#   bin/kelsplit                    a shell wrapper: sets VORNEXDIR when it is
#                                   unset or empty, then runs the program
#   lib/vornex/bin/kelsplit         the program
#   lib/vornex/lib/locale/*.qm      the product tree that VORNEXDIR names; the
#                                   catalogues stay out of the system's locale tree
#   share/man/man1/kelsplit.1.gz
#   share/doc/kelsplit/             the TCF syntax guide, README, copyright, examples
#   etc/profile.d/vornex.sh         /etc/profile.d when the prefix is /usr
#
# Included at the end of the top CMakeLists.txt, after the kelsplit target and
# KELSPLIT_QM_FILES exist.

set(KELSPLIT_PRODUCT_DIR lib/vornex)

# Installing and packaging take the build as it is (`make package` builds
# first): the package test then never rebuilds the tree under running tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS kelsplit RUNTIME DESTINATION ${KELSPLIT_PRODUCT_DIR}/bin)
install(FILES ${KELSPLIT_QM_FILES} DESTINATION ${KELSPLIT_PRODUCT_DIR}/lib/locale)

# Man pages are shipped compressed, as every Debian package does.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(KELSPLIT_MAN_SOURCE ${CMAKE_SOURCE_DIR}/doc/kelsplit.1)
set(KELSPLIT_MAN_PAGE ${CMAKE_BINARY_DIR}/doc/kelsplit.1.gz)
add_custom_command(OUTPUT ${KELSPLIT_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND sh -c "'${GZIP_EXECUTABLE}' -9 -n -c '${KELSPLIT_MAN_SOURCE}' > '${KELSPLIT_MAN_PAGE}'"
    DEPENDS ${KELSPLIT_MAN_SOURCE}
    COMMENT "Compressing the man page"
    VERBATIM)
add_custom_target(manpage ALL DEPENDS ${KELSPLIT_MAN_PAGE})
install(FILES ${KELSPLIT_MAN_PAGE} DESTINATION share/man/man1)

install(FILES ${CMAKE_SOURCE_DIR}/docs/tcf-syntax.md ${CMAKE_SOURCE_DIR}/README.md
    ${CMAKE_SOURCE_DIR}/packaging/copyright
    DESTINATION share/doc/kelsplit)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION share/doc/kelsplit/examples
    PATTERN ".*" EXCLUDE)

# The wrapper bin/kelsplit and the login-shell script (install-scripts.cmake)
# name the product tree of the prefix known at install time.
install(CODE "
    set(KELSPLIT_PACKAGING_DIR \"${CMAKE_SOURCE_DIR}/packaging\")
    set(KELSPLIT_PRODUCT_DIR \"${KELSPLIT_PRODUCT_DIR}\")
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install-scripts.cmake)

# ---- Debian package (cpack -G DEB, or `make package`) ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelsplit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vornex)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cuts large runtime trace dumps into parts a viewer can open")
set(CPACK_PACKAGE_DESCRIPTION
    "kelsplit reads a TDF trace dump with its TCF configuration and TSF definition files\n"
    "and writes it as a chain of smaller TDF files. Every part after the first starts\n"
    "with the context the trace still needs at the cut (live instances, messages still\n"
    "waiting for their return), so each part opens on its own in the trace viewer.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(KELSPLIT_PACKAGE_MAINTAINER "Vornex kelsplit team <kelsplit@vornex.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELSPLIT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The runtime libraries are worked out from the binary when dpkg-shlibdeps is
# there (dpkg-dev); otherwise the Qt 6 libraries it links are named by hand.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6core6 (>= 6.4), libqt6core5compat6 (>= 6.4), libstdc++6, libc6")
endif()

# Files under /etc are the administrator's once installed.
set(KELSPLIT_CONFFILES ${CMAKE_BINARY_DIR}/packaging/conffiles)
file(WRITE ${KELSPLIT_CONFFILES} "/etc/profile.d/vornex.sh\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KELSPLIT_CONFFILES})

include(CPack)
