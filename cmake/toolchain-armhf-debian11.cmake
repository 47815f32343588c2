# The shipped armhf build: the armhf toolchain of Debian 11 (see debian11_toolchain.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-armhf.cmake)
set(MORROWVANE_DEBIAN11_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian11_toolchain.cmake)
