#!/bin/sh
# Installs the plug-in as a user or a system integrator would, into a fresh
# temporary root, and runs the installed library there: its folder discovery
# must find the package folder, and the diagnostics log must land in it.
#
#   check_install.sh <case> <build dir> <arch> <debian arch> <version> <runner> <library check>
#
# Cases: system (cmake --install, default prefix), vst-folder (the component
# that goes straight into a VST folder), unwritable (a system install the host's
# user cannot write to, with and without ZRN_PLUGIN_FOLDER), lv2-folder (the
# LV2 bundle into a per-user LV2 folder), debian (the .deb
# made by cpack: control fields, file list, extracted and run).
# <runner> loads the library given as its argument, runs the effect briefly and
# prints "effect <name> id <unique id> version <number>".
set -u
[ $# -eq 7 ] || { echo "usage: $0 <case> <build dir> <arch> <debian arch> <version> <runner> <library check>"; exit 2; }
case_name=$1 build=$2 arch=$3 debian_arch=$4 version=$5 runner=$6 library_check=$7

library=morrowvane_$arch.so
package=usr/lib/vst/morrowvane
bundle=usr/lib/lv2/morrowvane.lv2
bundle_files="manifest.ttl morrowvane.so morrowvane.ttl presets.ttl"
# The bundle's files under a prefix, as files_under lists them.
bundle_listing() { for f in $bundle_files; do printf '%s ' "$1$f"; done; }
unset ZRN_PLUGIN_FOLDER
status=0
fail() { echo "FAIL: $*"; status=1; }
expect() {  # <what> <got> <want>
  [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

tmp=$(mktemp -d) || exit 1
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 755 "$tmp"  # the unwritable case runs the host as another user

# The files under a folder, one relative path a line, sorted.
files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

marker_field() {  # <plugin.json> <key>
  sed -n 's/^ *"'"$2"'": *"\([^"]*\)",\{0,1\} *$/\1/p' "$1"
}

# What the plug-in reports as its version: 1.6.0 is 1600.
numeric_version=$(echo "$version" | awk -F. '{print $1 * 1000 + $2 * 100 + $3}')

# The one place that runs an installed library.
as_user=""
run_plugin() {  # <library> [folder for ZRN_PLUGIN_FOLDER]
  if [ $# -ge 2 ]; then
    $as_user env "ZRN_PLUGIN_FOLDER=$2" "$runner" "$1"
  else
    $as_user "$runner" "$1"
  fi
}

check_package_folder() {  # <folder>
  folder=$1
  expect "files in the package folder" "$(files_under "$folder" | tr '\n' ' ')" "$library plugin.json "
  for f in "$library" plugin.json; do
    [ -f "$folder/$f" ] && expect "mode of $f" "$(stat -c %a "$folder/$f")" 644
  done
  marker=$folder/plugin.json
  [ -f "$marker" ] || return
  expect "marker name" "$(marker_field "$marker" name)" Morrowvane
  expect "marker version" "$(marker_field "$marker" version)" "$version"
  expect "marker architecture" "$(marker_field "$marker" architecture)" "$arch"
  expect "marker unique id" "$(marker_field "$marker" uniqueId)" Tq7s
  expect "marker library" "$(marker_field "$marker" library)" "$library"
}

# Runs the library and checks that it worked and is the effect its marker names.
run_installed() {  # <library> [folder for ZRN_PLUGIN_FOLDER]
  if ! out=$(run_plugin "$@" 2>"$tmp/run.err"); then
    fail "running $1 failed: $(cat "$tmp/run.err")"
    return
  fi
  expect "loaded effect" "$out" "effect Morrowvane id Tq7s version $numeric_version"
}

le32() {  # <number>: its four bytes, least significant first
  for shift in 0 8 16 24; do printf "\\$(printf %03o $(($1 >> shift & 255)))"; done
}
# A 16-bit stereo 48 kHz WAV of <frames> frames of a square wave.
write_wav() {  # <file> <frames>
  bytes=$(($2 * 4))
  { printf RIFF; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16; printf '\001\000\002\000'
    le32 48000; le32 192000; printf '\004\000\020\000data'; le32 "$bytes"
    i=0; while [ $i -lt "$2" ]; do
      if [ $((i / 24 % 2)) -eq 0 ]; then printf '\000\040\000\040'; else printf '\000\340\000\340'; fi
      i=$((i + 1))
    done; } >"$1"
}

logs_under_tmp() { find "$tmp" -name morrowvane-debug.log | LC_ALL=C sort | tr '\n' ' '; }

# Exactly one log, in <folder>, holding one whole log session of this run.
expect_log_in() {  # <folder>
  log=$1/morrowvane-debug.log
  expect "logs written" "$(logs_under_tmp)" "$log "
  [ -f "$log" ] || return
  expect "banners in the log" "$(grep -c '^Morrowvane Debug ' "$log")" 1
  grep -qx "Morrowvane Debug $version, sample_rate=48000" "$log" || fail "no banner for $version at 48000 Hz in $log"
  grep -q '^event,frame,take_start,' "$log" || fail "no header line in $log"
  tail -n 1 "$log" | grep -q '^session_end,' || fail "log session not closed: $(tail -n 1 "$log")"
}

case $case_name in
system)
  DESTDIR=$tmp/root cmake --install "$build" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install failed"; }
  expect "installed files" "$(files_under "$tmp/root" | tr '\n' ' ')" \
    "$(bundle_listing "$bundle/")$package/$library $package/plugin.json "
  check_package_folder "$tmp/root/$package"
  run_installed "$tmp/root/$package/$library"
  expect_log_in "$tmp/root/$package"
  ;;
lv2-folder)
  cmake --install "$build" --component lv2-folder --prefix "$tmp/home/.lv2" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install of the lv2-folder component failed"; }
  expect "installed files" "$(files_under "$tmp/home" | tr '\n' ' ')" "$(bundle_listing ".lv2/morrowvane.lv2/")"
  # lilv's lv2info finds it there and reads its description, on every build.
  info=$(LV2_PATH=$tmp/home/.lv2 lv2info urn:fernwhistle:morrowvane 2>&1) || fail "lv2info failed: $info"
  echo "$info" | grep -q 'Name: *Morrowvane' || fail "lv2info shows no Morrowvane: $info"
  # The two audio outputs and the five that show what the effect is doing.
  expect "output ports lv2info lists" "$(echo "$info" | grep -c 'lv2core#OutputPort$')" 7
  for symbol in state take_length loop_length loop_position input_level; do
    echo "$info" | grep -q "Symbol: *$symbol\$" || fail "lv2info lists no output port $symbol"
  done
  # lv2apply offers the plug-in no features at all and runs it over a file;
  # the machine's lv2apply loads only a library of its own architecture.
  if ! command -v lv2apply >/dev/null 2>&1; then
    echo "lv2apply: skipped, lilv-utils is not installed"
  elif [ "$arch" != x86_64 ]; then
    echo "lv2apply: skipped, this machine's lv2apply cannot load the $arch library"
  else
    write_wav "$tmp/in.wav" 480
    out=$(LV2_PATH=$tmp/home/.lv2 lv2apply -i "$tmp/in.wav" -o "$tmp/out.wav" urn:fernwhistle:morrowvane 2>&1) ||
      fail "lv2apply failed: $out"
    # It writes the input's format, so the same frames make the same size.
    expect "size lv2apply wrote" "$(stat -c %s "$tmp/out.wav" 2>/dev/null)" "$(stat -c %s "$tmp/in.wav")"
  fi
  ;;
vst-folder)
  cmake --install "$build" --component vst-folder --prefix "$tmp/home/.vst" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install of the vst-folder component failed"; }
  expect "installed files" "$(files_under "$tmp/home" | tr '\n' ' ')" ".vst/morrowvane/$library .vst/morrowvane/plugin.json "
  check_package_folder "$tmp/home/.vst/morrowvane"
  run_installed "$tmp/home/.vst/morrowvane/$library"
  expect_log_in "$tmp/home/.vst/morrowvane"
  ;;
unwritable)
  DESTDIR=$tmp/root cmake --install "$build" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install failed"; }
  if [ "$(id -u)" -eq 0 ]; then
    # Root writes anywhere; the host runs as an ordinary user, as it would.
    # That user may not be able to read the build tree, so the runner and its
    # program are copied where it can.
    mkdir "$tmp/bin" && chmod 755 "$tmp/bin"
    binary=$(sed -n 's/.*RUN_INSTALLED_BINARY:-\([^}]*\)}.*/\1/p' "$runner")
    cp "$runner" "$tmp/bin/run-installed.sh" && cp "$binary" "$tmp/bin/run_installed" &&
      chmod 755 "$tmp/bin/run-installed.sh" "$tmp/bin/run_installed" || fail "cannot copy the runner"
    runner=$tmp/bin/run-installed.sh
    as_user="setpriv --reuid=65534 --regid=65534 --clear-groups env RUN_INSTALLED_BINARY=$tmp/bin/run_installed"
  else
    chmod a-w "$tmp/root/$package"
  fi
  run_installed "$tmp/root/$package/$library"
  expect "logs written" "$(logs_under_tmp)" ""
  mkdir "$tmp/logs" && chmod 777 "$tmp/logs"
  run_installed "$tmp/root/$package/$library" "$tmp/logs"
  expect_log_in "$tmp/logs"
  ;;
debian)
  cpack --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack failed"; }
  deb=$tmp/cpack/morrowvane_${version}_$debian_arch.deb
  expect "packages made" "$(cd "$tmp/cpack" && ls -1 ./*.deb 2>/dev/null | tr '\n' ' ')" "./$(basename "$deb") "
  [ -f "$deb" ] || exit 1
  field() { dpkg-deb -f "$deb" "$1"; }
  expect Package "$(field Package)" morrowvane
  expect Version "$(field Version)" "$version"
  expect Architecture "$(field Architecture)" "$debian_arch"
  expect Section "$(field Section)" sound
  field Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "Maintainer is not 'name <address>': '$(field Maintainer)'"
  [ -n "$(field Description)" ] || fail "no Description"
  for relation in Pre-Depends Recommends Suggests Enhances Conflicts Breaks Replaces Provides; do
    expect "$relation" "$(field "$relation")" ""
  done
  depends=$(field Depends)
  libc=$(echo "$depends" | sed -n 's/^libc6 (>= \([0-9.]*\))$/\1/p')
  [ -n "$libc" ] || fail "Depends must be libc6 alone, with a version: '$depends'"

  expect "package contents" "$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')" "drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/lv2/
drwxr-xr-x root/root ./$bundle/
-rw-r--r-- root/root ./$bundle/manifest.ttl
-rw-r--r-- root/root ./$bundle/morrowvane.so
-rw-r--r-- root/root ./$bundle/morrowvane.ttl
-rw-r--r-- root/root ./$bundle/presets.ttl
drwxr-xr-x root/root ./usr/lib/vst/
drwxr-xr-x root/root ./$package/
-rw-r--r-- root/root ./$package/$library
-rw-r--r-- root/root ./$package/plugin.json
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/morrowvane/
-rw-r--r-- root/root ./usr/share/doc/morrowvane/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/morrowvane/copyright"

  dpkg -x "$deb" "$tmp/root" || fail "dpkg -x failed"
  # The packaged library is stripped; it must still be what a host can load.
  check=$(sh "$library_check" "$tmp/root/$package/$library" "$arch") || fail "library check of the packaged library: $check"
  needed=$(echo "$check" | sed -n 's/.*newest C library symbol GLIBC_\([0-9.]*\).*/\1/p')
  if [ -n "$needed" ] && [ -n "$libc" ]; then
    dpkg --compare-versions "$libc" ge "$needed" || fail "Depends libc6 (>= $libc) but the library needs GLIBC_$needed"
  fi
  ENTRY=lv2_descriptor sh "$library_check" "$tmp/root/$bundle/morrowvane.so" "$arch" >/dev/null ||
    fail "library check of the packaged LV2 library"
  check_package_folder "$tmp/root/$package"
  run_installed "$tmp/root/$package/$library"
  expect_log_in "$tmp/root/$package"
  # Removing the package takes the log dpkg does not know about with it.
  dpkg-deb -e "$deb" "$tmp/control" || fail "dpkg-deb -e failed"
  expect "mode of prerm" "$(stat -c %a "$tmp/control/prerm" 2>/dev/null)" 755
  touch "$tmp/root/$bundle/morrowvane-debug.log"
  # Run only if every path it names lies below DPKG_ROOT: a script that lost
  # the prefix would remove the machine's own files.
  unrooted=$(grep -n '/usr' "$tmp/control/prerm" | grep -v '^[0-9]*:#' | grep -v '"${DPKG_ROOT:-}/usr/')
  if [ -n "$unrooted" ]; then
    fail "prerm names paths outside DPKG_ROOT, not run: $unrooted"
  else
    DPKG_ROOT=$tmp/root sh "$tmp/control/prerm" remove || fail "prerm remove failed"
  fi
  expect "files left after prerm" "$(files_under "$tmp/root/$package" | tr '\n' ' ')" "$library plugin.json "
  expect "bundle files left after prerm" "$(files_under "$tmp/root/$bundle" | tr '\n' ' ')" "$(bundle_listing "")"
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ $status -eq 0 ] && echo "$case_name: installed, loaded and logged where expected"
exit $status
