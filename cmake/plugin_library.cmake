# A plug-in shared library that a host can load anywhere: only the C runtime,
# libm, threads and the dynamic linker as dependencies, and the format's entry
# point as the one exported symbol (VSTPluginMain unless VERSION_SCRIPT and
# OBJECTS name another format's).
set(MORROWVANE_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/plugin.version)

function(morrowvane_add_plugin target)
  cmake_parse_arguments(P "" "VERSION_SCRIPT;OBJECTS" "" ${ARGN})
  if(NOT P_VERSION_SCRIPT)
    set(P_VERSION_SCRIPT ${MORROWVANE_VERSION_SCRIPT})
  endif()
  if(NOT P_OBJECTS)
    set(P_OBJECTS morrowvane_objects)
  endif()
  add_library(${target} SHARED)
  target_link_libraries(${target} PRIVATE ${P_OBJECTS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target}
    LINK_DEPENDS ${P_VERSION_SCRIPT})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${P_VERSION_SCRIPT}
    -Wl,--exclude-libs,ALL
    -Wl,--no-undefined
    -Wl,-z,defs -Wl,-z,relro -Wl,-z,now)
  # A sanitizer replaces operator new and delete and intercepts the C++
  # runtime's own calls; a private static copy of that runtime inside the
  # library would keep both from it, so sanitizer builds use the shared one.
  if(NOT MORROWVANE_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
