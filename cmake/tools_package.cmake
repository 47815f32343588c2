# The Debian package "morrowvane-tools": the command-line host and its manual
# page, made from the built executable (cmake -P), beside the plug-in's
# package. Its manual page is the host's --help, run under the emulator on
# ARM builds. Variables: HOST, EMULATOR (may be empty), STRIP, OBJDUMP,
# VERSION, ARCH (Debian's name), OUT (the folder for the .deb), WORK.
foreach(var HOST VERSION ARCH OUT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "tools_package.cmake needs -D${var}=...")
  endif()
endforeach()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")

set(stage ${WORK}/morrowvane-tools)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/DEBIAN ${stage}/usr/bin ${stage}/usr/share/man/man1 ${stage}/usr/share/doc/morrowvane-tools)
file(COPY_FILE ${HOST} ${stage}/usr/bin/morrowvane-host)
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-unneeded ${stage}/usr/bin/morrowvane-host COMMAND_ERROR_IS_FATAL ANY)
endif()
# A build that links libraries it unpacked finds them through a search path
# into its own tree; the installed host finds the system's.
file(RPATH_REMOVE FILE ${stage}/usr/bin/morrowvane-host)
file(CHMOD ${stage}/usr/bin/morrowvane-host PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# lilv only where the host was built with LV2 support.
set(lilv "")
set(formats "VST 2.4")
set(loads "a VST 2.4 plug-in")
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${HOST} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
  if(headers MATCHES "NEEDED +liblilv-0\\.so\\.0")
    set(lilv ", liblilv-0-0")
    set(formats "VST 2.4 and LV2")
    set(loads "a VST 2.4 or an LV2 plug-in")
  endif()
endif()

# The manual page: each --help as a section of preformatted text.
function(help_section out title)
  execute_process(COMMAND ${emulator} ${HOST} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "morrowvane-host ${ARGN} failed: ${status}")
  endif()
  string(REPLACE "\\" "\\e" text "${text}")
  # A line starting with a dot or an apostrophe would be a request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".SH ${title}\n.nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()
help_section(render "SYNOPSIS AND OPTIONS" --help)
help_section(validate "VALIDATE" validate --help)
help_section(soak "SOAK" soak --help)
file(WRITE ${stage}/usr/share/man/man1/morrowvane-host.1
  ".TH MORROWVANE-HOST 1 \"\" \"morrowvane-tools ${VERSION}\" \"User Commands\"\n"
  ".SH NAME\nmorrowvane-host \\- render audio through ${formats} plug-ins offline, and validate VST 2.4 ones\n"
  "${render}${validate}${soak}")
execute_process(COMMAND gzip -9n -f ${stage}/usr/share/man/man1/morrowvane-host.1 COMMAND_ERROR_IS_FATAL ANY)

# The same copyright file and changelog as the plug-in's package: one source.
include(${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
set(docs ${stage}/usr/share/doc/morrowvane-tools)
morrowvane_debian_changelog(${VERSION} ${docs}/changelog.gz)
file(COPY_FILE ${MORROWVANE_DEBIAN_COPYRIGHT} ${docs}/copyright)
file(CHMOD ${docs}/changelog.gz ${docs}/copyright PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Depends: what the executable links, the C library at the newest symbol version it uses.
set(libc 2.17)
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -T ${HOST} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+" versions "${symbols}")
  foreach(v ${versions})
    string(REPLACE "GLIBC_" "" v ${v})
    if(v VERSION_GREATER libc)
      set(libc ${v})
    endif()
  endforeach()
endif()
# The installed files' checksums, as dpkg --verify reads them.
file(GLOB_RECURSE installed RELATIVE ${stage} ${stage}/usr/*)
list(SORT installed)
set(md5sums "")
foreach(f ${installed})
  file(MD5 ${stage}/${f} sum)
  string(APPEND md5sums "${sum}  ${f}\n")
endforeach()
file(WRITE ${stage}/DEBIAN/md5sums "${md5sums}")

execute_process(COMMAND du -sk ${stage}/usr OUTPUT_VARIABLE size)
string(REGEX MATCH "^[0-9]+" size "${size}")
file(WRITE ${stage}/DEBIAN/control
"Package: morrowvane-tools
Source: morrowvane
Version: ${VERSION}
Architecture: ${ARCH}
Maintainer: Fernwhistle Packaging <packages@fernwhistle.example>
Installed-Size: ${size}
Depends: libc6 (>= ${libc}), libgcc-s1, libsndfile1, libstdc++6${lilv}
Section: sound
Priority: optional
Description: command-line host for ${formats} plug-ins (Morrowvane's tools)
 morrowvane-host loads ${loads} and renders
 audio files through it offline, block by block, as a DAW bounces a track;
 it reports what a host's scanner sees, and its validate and soak commands
 run a strict host's checks on any VST 2.4 plug-in of its architecture.
")
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${stage}
                        ${OUT}/morrowvane-tools_${VERSION}_${ARCH}.deb
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
