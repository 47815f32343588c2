# What Debian asks of every package besides its files: the machine-readable
# copyright file and the changelog, compressed as policy wants, in
# usr/share/doc/<package>. The changelog is kept by hand; its newest entry
# must be the version being built, so the two cannot drift apart.
set(MORROWVANE_DEBIAN_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/debian/copyright)
set(MORROWVANE_DEBIAN_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)

# Writes the compressed changelog to <out> after checking its newest version.
function(morrowvane_debian_changelog version out)
  file(STRINGS ${MORROWVANE_DEBIAN_CHANGELOG} first LIMIT_COUNT 1)
  if(NOT first MATCHES "^morrowvane \\(([^)]+)\\) ")
    message(FATAL_ERROR "${MORROWVANE_DEBIAN_CHANGELOG}: no entry on its first line")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "${MORROWVANE_DEBIAN_CHANGELOG}: newest entry is ${CMAKE_MATCH_1}, the build is ${version}")
  endif()
  get_filename_component(folder ${out} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  # -n: no name or time stamp, so the same changelog packs to the same bytes.
  execute_process(COMMAND gzip -9n -c ${MORROWVANE_DEBIAN_CHANGELOG} OUTPUT_FILE ${out} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
