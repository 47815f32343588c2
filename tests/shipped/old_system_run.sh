#!/bin/sh
# The plug-in as a Debian 11 system runs it: the host tool of this build
# (under the emulator, whose -L root is that system) lists it, renders the
# built-in phrase through it with a scripted capture, and the output must be
# the very bits of every other build. Given the LV2 bundle too, the tool
# describes it and renders the phrase through it to the same bits. Without a
# root (the native build) only the render and its hash are checked, which
# holds the constant to the native build's output.
# Usage: old_system_run.sh "EMULATOR" ROOT|- HOST PLUGIN WORKDIR [BUNDLE]
set -u
emulator=$1 root=$2 host=$3 plugin=$4 work=$5 bundle=${6:-}
rm -rf "$work" && mkdir -p "$work"
# The plug-in's log goes to the work folder, not next to the library.
ZRN_PLUGIN_FOLDER=$work
export ZRN_PLUGIN_FOLDER
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The phrase with the engine engaged: a grab, a loop, a pitch and the gate.
phrase_hash=2eae4715eb5a1a53b791a17cc1f61025b54fe0b3ed9413b11a5124e464307047

if [ "$root" != - ]; then
  libc=$(ls "$root"/lib/*/libc.so.6 2>/dev/null | head -n 1)
  # shellcheck disable=SC2086
  banner=$($emulator "$libc" 2>&1 | head -n 1)
  echo "root: $banner"
  case "$banner" in
    *"release version 2.31."*) ;;
    *) fail "the root's C library is not 2.31: $banner" ;;
  esac
  # Every library the tool loads must be the root's: the dynamic linker's own
  # list, as guest paths, each of which has to exist inside the root.
  # shellcheck disable=SC2086
  $emulator -E LD_TRACE_LOADED_OBJECTS=1 "$host" >"$work/loaded" 2>&1 || fail "the tool does not load: $(cat "$work/loaded")"
  for path in $(sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p' "$work/loaded"); do
    [ -e "$root$path" ] || fail "the tool loads $path from outside the root"
  done
  grep -q 'not found' "$work/loaded" && fail "missing libraries: $(grep 'not found' "$work/loaded")"
  # shellcheck disable=SC2086
  if $emulator "$host" "$plugin" --info >"$work/info" 2>"$work/err"; then
    grep -q "unique id    'Tq7s'" "$work/info" || fail "--info lacks the unique id: $(cat "$work/info")"
    echo "ok: --info ($(sed -n 's/^  product *//p' "$work/info"))"
  else
    fail "--info: $(cat "$work/err")"
  fi
  if [ -n "$bundle" ]; then
    # shellcheck disable=SC2086
    if $emulator "$host" "$bundle" --info >"$work/lv2-info" 2>"$work/err"; then
      for line in "format: LV2" "uri: urn:fernwhistle:morrowvane" "presets: 3"; do
        grep -qx "$line" "$work/lv2-info" || fail "the bundle's --info lacks '$line': $(cat "$work/lv2-info")"
      done
      echo "ok: --info on the bundle ($(grep -c '(control in)' "$work/lv2-info") controls)"
    else
      fail "--info on the bundle: $(cat "$work/err")"
    fi
  fi
fi

# render_phrase PLUGIN OUT WHAT WET: the phrase through PLUGIN (a VST library
# or an LV2 bundle) into OUT.raw, whose bits must be the pinned ones. WET is
# the full mix as the format takes it: the VST side reads the display text,
# the LV2 side a control port's plain number.
render_phrase() {
  # shellcheck disable=SC2086
  if $emulator "$host" "$1" -o "$work/$2.raw" --quiet --at 0 "Grab Division=1 bar" --at 0 "Dry/Wet=$4" \
      --at 2bars "Time=2 bars" --at 5bars "Pitch=7" --at 6bars "Gate=1/8" 2>"$work/err"; then
    hash=$(sha256sum "$work/$2.raw" | cut -d ' ' -f 1)
    if [ "$hash" = "$phrase_hash" ]; then
      echo "ok: the phrase renders to $hash through the $3"
    else
      fail "the phrase renders to $hash through the $3, want $phrase_hash"
    fi
  else
    fail "render through the $3: $(cat "$work/err")"
  fi
}
render_phrase "$plugin" phrase "VST library" "100 %"
[ -z "$bundle" ] || render_phrase "$bundle" phrase-lv2 "LV2 bundle" 100

[ "$failures" -eq 0 ] && echo "old system checks passed"
[ "$failures" -eq 0 ]
