# JvopPackage - `cpack -G DEB` in a build configured with the prefix /usr
# makes jvop8nuvs_<version>_<arch>.deb from what `cmake --install` puts in
# place. `./run package` drives it.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${JVOP_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The install runs with its real prefix and DESTDIR pointing at the package
# root, so files written at install time (the pkg-config file) name /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A host links libjvop8nuvs.so and calls ZYN_* operations shaped like a
common crypto toolkit's API; the library opens one of its two core
libraries at run time and forwards each call to it. It also carries
first-round Kyber and Dilithium, SHA-3/SHAKE and Argon2, reached through
an extension table. The package holds the library, its core libraries,
the headers, pkg-config and CMake files, and the zyn command-line host.")
# Dependencies from the binaries, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# <libdir>/libjvop8nuvs.so is a library in a public directory: ldconfig
# runs when the package is installed or removed.
configure_file(${PROJECT_SOURCE_DIR}/tools/packaging/triggers ${PROJECT_BINARY_DIR}/deb/triggers COPYONLY)
# Packages built against this one get their dependency from the symbols
# file, which the build writes from the shim's exports.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/triggers)
if(JVOP_INSTALL_LAYOUT STREQUAL "system")
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/symbols)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
