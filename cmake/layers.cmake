# Each layer's include root: a folder of the build tree holding one link,
# named after the layer's folder, to its sources. A layer's target gets its
# own root and, through its dependencies, theirs, never the repository's, so
# an include of a layer above it names no file and fails to build.
function(morrowvane_layer_root folder result)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  set(${result} ${root} PARENT_SCOPE)
endfunction()
