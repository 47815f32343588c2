# The host tool's header-only Debian libraries (nlohmann-json, CLI11), as
# this machine has them installed. They hold no code of an architecture, so
# the ARM builds take the same headers. A cross compiler with a sysroot (the
# shipped builds' Debian 11 one) does not look in this machine's /usr/include,
# and naming that whole folder would bring its C library's headers in too, so
# a cross build sees only the library's own folder, linked into its tree.
function(morrowvane_header_library target header package)
  find_path(${target}_INCLUDE_DIR ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${target}_INCLUDE_DIR)
    message(FATAL_ERROR "${header} not found: install ${package} (scripts/build does)")
  endif()
  set(dir ${${target}_INCLUDE_DIR})
  if(CMAKE_CROSSCOMPILING)
    string(REGEX REPLACE "/.*" "" top ${header})
    set(staged ${CMAKE_BINARY_DIR}/header-libraries/${target})
    file(MAKE_DIRECTORY ${staged})
    file(CREATE_LINK ${dir}/${top} ${staged}/${top} SYMBOLIC)
    set(dir ${staged})
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${dir})
endfunction()
