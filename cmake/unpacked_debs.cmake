# Debian packages of this build's architecture, unpacked into the build tree
# by scripts/lib/unpack-debs instead of installed (why: see that script and
# scripts/lib/common.sh).
if(MORROWVANE_ARCH STREQUAL "arm64")
  set(MORROWVANE_DEBIAN_ARCH arm64)
  set(MORROWVANE_MULTIARCH aarch64-linux-gnu)
elseif(MORROWVANE_ARCH STREQUAL "armhf")
  set(MORROWVANE_DEBIAN_ARCH armhf)
  set(MORROWVANE_MULTIARCH arm-linux-gnueabihf)
else()
  set(MORROWVANE_DEBIAN_ARCH amd64)
  set(MORROWVANE_MULTIARCH x86_64-linux-gnu)
endif()
set(MORROWVANE_UNPACK_DEBS ${PROJECT_SOURCE_DIR}/scripts/lib/unpack-debs)

# Unpacks PACKAGES (with their run-time libraries) and ALONE packages into
# DEST at configure time; a second configure finds them and fetches nothing.
function(morrowvane_unpack_debs dest)
  cmake_parse_arguments(U "" "" "PACKAGES;ALONE" ${ARGN})
  set(args ${MORROWVANE_DEBIAN_ARCH} ${dest})
  foreach(p IN LISTS U_ALONE)
    list(APPEND args --alone ${p})
  endforeach()
  execute_process(COMMAND sh ${MORROWVANE_UNPACK_DEBS} ${args} ${U_PACKAGES}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not unpack ${U_PACKAGES} ${U_ALONE} for ${MORROWVANE_DEBIAN_ARCH}; "
      "scripts/build adds the architecture and fetches the package lists")
  endif()
endfunction()

# libsndfile for the host tool: the system's for the native build; for ARM the
# Debian library unpacked here, found at run time through the tool's RPATH, or
# the one of the Debian 11 system that a shipped build runs in.
function(morrowvane_find_sndfile)
  if(NOT CMAKE_CROSSCOMPILING)
    find_path(SNDFILE_INCLUDE_DIR sndfile.h REQUIRED)
    find_library(SNDFILE_LIBRARY sndfile REQUIRED)
    add_library(morrowvane_sndfile INTERFACE)
    target_include_directories(morrowvane_sndfile SYSTEM INTERFACE ${SNDFILE_INCLUDE_DIR})
    target_link_libraries(morrowvane_sndfile INTERFACE ${SNDFILE_LIBRARY})
    return()
  endif()
  set(dest ${CMAKE_BINARY_DIR}/debian/sndfile)
  if(MORROWVANE_RUN_ROOT)
    # The Debian 11 system's own library, where that system finds it, with
    # the header of the newer one (the same interface, with more formats: a
    # format the library lacks fails when the file is opened, as it would
    # with any build against it).
    morrowvane_unpack_debs(${dest} ALONE libsndfile1-dev)
    set(libdir ${MORROWVANE_RUN_ROOT}/usr/lib/${MORROWVANE_MULTIARCH})
    add_library(morrowvane_sndfile INTERFACE)
    target_include_directories(morrowvane_sndfile SYSTEM INTERFACE ${dest}/root/usr/include)
    # By name, not path: a path would give the tool a run path into this tree.
    target_link_libraries(morrowvane_sndfile INTERFACE -L${libdir} -l:libsndfile.so.1 -Wl,-rpath-link,${libdir})
    return()
  endif()
  morrowvane_unpack_debs(${dest} PACKAGES libsndfile1 ALONE libsndfile1-dev)
  set(libdir ${dest}/root/usr/lib/${MORROWVANE_MULTIARCH})
  add_library(morrowvane_sndfile INTERFACE)
  target_include_directories(morrowvane_sndfile SYSTEM INTERFACE ${dest}/root/usr/include)
  # DT_RPATH rather than DT_RUNPATH: it also serves libsndfile's own
  # dependencies (FLAC, Vorbis, Opus, MPEG), which sit beside it.
  target_link_libraries(morrowvane_sndfile INTERFACE ${libdir}/libsndfile.so.1
    -Wl,-rpath-link,${libdir} -Wl,--disable-new-dtags -Wl,-rpath,${libdir})
endfunction()

# lilv, the LV2 host library the LV2 tests and the host tool load the bundle
# through: the system's for the native build; for ARM the Debian library
# unpacked here (its header needs only the LV2 headers), found at run time
# through the tests' RPATH, or the Debian 11 system's own library and header
# for a shipped build, whose host tool finds it where that system keeps it.
# Defines morrowvane_lilv.
function(morrowvane_find_lilv)
  # The host tool and the tests both ask; the first defines it.
  if(TARGET morrowvane_lilv)
    return()
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LILV REQUIRED IMPORTED_TARGET GLOBAL lilv-0)
    add_library(morrowvane_lilv INTERFACE)
    target_link_libraries(morrowvane_lilv INTERFACE PkgConfig::LILV)
    return()
  endif()
  if(MORROWVANE_RUN_ROOT)
    set(libdir ${MORROWVANE_RUN_ROOT}/usr/lib/${MORROWVANE_MULTIARCH})
    add_library(morrowvane_lilv INTERFACE)
    target_include_directories(morrowvane_lilv SYSTEM INTERFACE ${MORROWVANE_RUN_ROOT}/usr/include/lilv-0
      ${CMAKE_BINARY_DIR}/lv2-include)
    # By name, not path, as libsndfile above.
    target_link_libraries(morrowvane_lilv INTERFACE -L${libdir} -l:liblilv-0.so.0 -Wl,-rpath-link,${libdir})
    return()
  endif()
  set(dest ${CMAKE_BINARY_DIR}/debian/lilv)
  morrowvane_unpack_debs(${dest} PACKAGES liblilv-0-0 ALONE liblilv-dev)
  set(libdir ${dest}/root/usr/lib/${MORROWVANE_MULTIARCH})
  add_library(morrowvane_lilv INTERFACE)
  target_include_directories(morrowvane_lilv SYSTEM INTERFACE ${dest}/root/usr/include/lilv-0
    ${CMAKE_BINARY_DIR}/lv2-include)
  target_link_libraries(morrowvane_lilv INTERFACE ${libdir}/liblilv-0.so.0
    -Wl,-rpath-link,${libdir} -Wl,--disable-new-dtags -Wl,-rpath,${libdir})
endfunction()
