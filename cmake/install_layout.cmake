# Installation layout: one package folder holding the library and a
# "plugin.json" marker. Hosts scan their VST folders with subfolders, and the
# plug-in's folder discovery stops at the marker, so the diagnostics log lands
# in the package folder wherever that folder is put or copied.
#
#   cmake --install <build>                          <prefix>/lib/vst/morrowvane/
#   cmake --install <build> --component vst-folder --prefix <a VST folder>
#                                                    <a VST folder>/morrowvane/
#
# The prefix defaults to /usr: /usr/lib/vst is where Debian's VST plug-ins go
# and what most Linux hosts scan without being told.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix; the plug-in goes to <prefix>/lib/vst/morrowvane" FORCE)
endif()

set(MORROWVANE_PACKAGE_FOLDER morrowvane)
set(MORROWVANE_SYSTEM_VST_DIR lib/vst)

function(morrowvane_install_plugin target)
  set(MORROWVANE_LIBRARY_FILE ${target}.so)
  # Kept out of the library's own build folder so that the build tree's
  # library keeps finding its folder the way it always did.
  set(marker ${CMAKE_BINARY_DIR}/package/plugin.json)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin.json.in ${marker} @ONLY)

  # A loadable module is data to the system: no execute bit, as Debian
  # installs shared objects.
  set(library_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  install(TARGETS ${target} LIBRARY
    DESTINATION ${MORROWVANE_SYSTEM_VST_DIR}/${MORROWVANE_PACKAGE_FOLDER}
    PERMISSIONS ${library_mode} COMPONENT plugin)
  install(FILES ${marker}
    DESTINATION ${MORROWVANE_SYSTEM_VST_DIR}/${MORROWVANE_PACKAGE_FOLDER} COMPONENT plugin)

  # The same folder straight into a VST folder given as the prefix (~/.vst,
  # a folder on VST_PATH); only when asked for by component.
  install(TARGETS ${target} LIBRARY
    DESTINATION ${MORROWVANE_PACKAGE_FOLDER}
    PERMISSIONS ${library_mode} COMPONENT vst-folder EXCLUDE_FROM_ALL)
  install(FILES ${marker}
    DESTINATION ${MORROWVANE_PACKAGE_FOLDER} COMPONENT vst-folder EXCLUDE_FROM_ALL)
endfunction()
