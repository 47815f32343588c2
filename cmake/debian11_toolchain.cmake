# The shipped ARM builds: Debian 11's cross compiler (GCC 10), C library
# (2.31) and C++ runtime, so that the plug-in and the host tool load on every
# system with C library 2.31 or newer. Included by a toolchain file that first
# sets up its architecture and names MORROWVANE_DEBIAN11_ARCH. The trees live
# in build/debian11, made once by scripts/lib/debian11-roots and shared by
# both architectures' builds.
get_filename_component(MORROWVANE_DEBIAN11 ${CMAKE_CURRENT_LIST_DIR}/../build/debian11 ABSOLUTE)
set(_mv_system ${MORROWVANE_DEBIAN11}/${MORROWVANE_DEBIAN11_ARCH})
# The script makes a tree again when its marker names other packages than it
# asks for, and otherwise returns at once; a changed script reconfigures the
# build. A toolchain file is read again for every compiler check, where the
# trees are asked for only while they are missing.
set(_mv_roots ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/debian11-roots)
get_property(_mv_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _mv_in_try_compile)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_mv_roots})
endif()
if(NOT _mv_in_try_compile OR NOT EXISTS ${_mv_system}/complete OR NOT EXISTS ${MORROWVANE_DEBIAN11}/bin/complete)
  execute_process(COMMAND sh ${_mv_roots}
      ${MORROWVANE_DEBIAN11} ${MORROWVANE_DEBIAN11_ARCH}
    RESULT_VARIABLE _mv_status)
  if(NOT _mv_status EQUAL 0)
    message(FATAL_ERROR "no Debian 11 trees in ${MORROWVANE_DEBIAN11} (scripts/build installs mmdebstrap)")
  endif()
endif()

# The architecture's own toolchain file named the compiler by its triplet.
string(REGEX REPLACE "-g\\+\\+$" "" _mv_triplet ${CMAKE_CXX_COMPILER})
set(CMAKE_CXX_COMPILER ${MORROWVANE_DEBIAN11}/bin/${_mv_triplet}-g++)
set(MORROWVANE_SYSROOT ${MORROWVANE_DEBIAN11}/toolchain/usr/${_mv_triplet})
set(CMAKE_FIND_ROOT_PATH ${MORROWVANE_SYSROOT})
# Every program of this build runs in the Debian 11 system, as it would on
# an old board.
set(MORROWVANE_RUN_ROOT ${_mv_system} CACHE PATH "The Debian 11 system the build's programs run in" FORCE)
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _mv_qemu)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_mv_qemu} -L ${MORROWVANE_RUN_ROOT})
# The newest C library the deliverables may need, which their package depends on.
set(MORROWVANE_LIBC_VERSION 2.31)
