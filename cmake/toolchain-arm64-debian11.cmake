# The shipped arm64 build: the arm64 toolchain of Debian 11 (see debian11_toolchain.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-arm64.cmake)
set(MORROWVANE_DEBIAN11_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian11_toolchain.cmake)
