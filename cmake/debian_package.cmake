# The Debian package "morrowvane" for this tree's architecture: the package
# folder of install_layout.cmake under /usr, and nothing else (the tests and
# GoogleTest are never part of it).
set(MORROWVANE_DEBIAN_ARCH_x86_64 amd64)
set(MORROWVANE_DEBIAN_ARCH_arm64 arm64)
set(MORROWVANE_DEBIAN_ARCH_armhf armhf)
set(MORROWVANE_DEBIAN_ARCH ${MORROWVANE_DEBIAN_ARCH_${MORROWVANE_ARCH}})
if(NOT MORROWVANE_DEBIAN_ARCH)
  message(FATAL_ERROR "no Debian architecture for ${MORROWVANE_ARCH}")
endif()

# The library links the C++ runtime statically; libm, threads and the dynamic
# linker are all part of libc6. The version is the newest C library symbol
# version the libraries use (tests/check_library.sh prints it; the package
# test holds the two together). The shipped ARM builds' toolchain sets its own.
if(NOT MORROWVANE_LIBC_VERSION)
  set(MORROWVANE_LIBC_VERSION 2.36)
endif()

# Installing and packaging never build: the package is made from what the
# build left, so the package test can run while the suite runs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morrowvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Fernwhistle)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tempo-locked capture, loop and time-stretch effect (VST 2.4 and LV2)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Morrowvane keeps the last 128 seconds of its stereo input, notices where
each take starts and ends, and turns the latest take into a loop that a
granular engine plays in tempo with the host: stretched without changing
pitch, or pitch-shifted without changing time, with a tempo-synced gate.
.
This package holds the VST 2.4 plug-in for Linux hosts, installed as the
package folder /usr/lib/vst/morrowvane, which hosts that scan /usr/lib/vst
find without configuration, and the same effect as the LV2 plug-in bundle
/usr/lib/lv2/morrowvane.lv2, which every LV2 host scans.]=])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Fernwhistle Packaging <packages@fernwhistle.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MORROWVANE_DEBIAN_ARCH})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${MORROWVANE_LIBC_VERSION})")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# Removing the package removes the diagnostics log the plug-in left in its folder.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/prerm)

# The copyright file and the changelog, in the package only: a plain
# cmake --install leaves them out.
include(${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
set(debian_changelog ${CMAKE_BINARY_DIR}/package/doc/changelog.gz)
morrowvane_debian_changelog(${PROJECT_VERSION} ${debian_changelog})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MORROWVANE_DEBIAN_CHANGELOG})
install(FILES ${MORROWVANE_DEBIAN_COPYRIGHT} ${debian_changelog} DESTINATION share/doc/morrowvane
  COMPONENT debian-docs EXCLUDE_FROM_ALL)

# Only the plug-in and those two: whatever else the tree might install stays out.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};plugin;/;${CMAKE_BINARY_DIR};${PROJECT_NAME};debian-docs;/")

include(CPack)
