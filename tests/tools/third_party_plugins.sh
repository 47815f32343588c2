#!/bin/sh
# Runs VST 2.4 plug-ins that Debian packages and nobody here wrote through the
# host: --info, a short render and a preset round trip of each. The packages are fetched for this
# build's architecture with apt-get download and unpacked into CACHE, never
# installed; later runs reuse them. What the host writes goes to WORKDIR, the
# test's own, so that the shared cache holds packages only. Exits 77 (skipped)
# only when no package can be had.
# PER_PACKAGE, when given and not 0, runs only that many plug-ins of each
# package (the first by name), for builds where each run costs seconds.
# Usage: third_party_plugins.sh "EMULATOR" HOST DEBIAN_ARCH MULTIARCH CACHE WORKDIR [PER_PACKAGE]
set -u
emulator=$1 host=$2 arch=$3 multiarch=$4 cache=$5 work=$6 per_package=${7:-0}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/third_party_fetch.sh"
mkdir -p "$cache"
rm -rf "$work" && mkdir -p "$work"
failures=0

# Two presets hold the same state: chunk presets byte for byte; presets of
# parameter values word for word, where a value may move by two units in the
# last place (a plug-in's own value mapping may round differently on a build).
same_preset() {
  kind=$(head -c 12 "$1" | tail -c 4)
  case "$kind" in
    FxCk|FxBk) ;;
    *) cmp -s "$1" "$2"; return ;;
  esac
  [ "$(wc -c <"$1")" -eq "$(wc -c <"$2")" ] || return 1
  od -An -v --endian=big -t u4 -w4 "$1" >"$1.words"
  od -An -v --endian=big -t u4 -w4 "$2" >"$2.words"
  paste -d ' ' "$1.words" "$2.words" | awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > 2) bad = 1 } END { exit bad }'
}

checked=0
missing=""

for package in $third_party_packages; do
  if ! fetch_package "$package"; then
    missing="$missing $package"
    continue
  fi
  libs=$cache/$package/root/usr/lib/$multiarch
  if [ "$per_package" -gt 0 ]; then
    plugins=$(head -n "$per_package" "$cache/$package.plugins")
  else
    plugins=$(cat "$cache/$package.plugins")
  fi
  for plugin in $plugins; do
    name=$(basename "$plugin")
    checked=$((checked + 1))
    # shellcheck disable=SC2086
    if ! LD_LIBRARY_PATH=$libs $emulator "$host" "$plugin" --info --json >"$work/$name.json" 2>"$work/$name.err"; then
      echo "FAIL: $package $name --info: $(cat "$work/$name.err")"; failures=$((failures + 1)); continue
    fi
    if ! grep -q '"uniqueId"' "$work/$name.json"; then
      echo "FAIL: $package $name: --info gave no unique id"; failures=$((failures + 1)); continue
    fi
    out=$work/$name.wav
    rm -f "$out"
    # The built-in phrase at 960 beats per minute (two seconds) at 44.1 kHz,
    # in blocks of 256, with a tail.
    # shellcheck disable=SC2086
    if ! LD_LIBRARY_PATH=$libs $emulator "$host" "$plugin" --rate 44100 --block 256 --tempo 960 --tail 0.5s -o "$out" \
        >"$work/$name.out" 2>"$work/$name.err"; then
      echo "FAIL: $package $name render: $(cat "$work/$name.err")"; failures=$((failures + 1)); continue
    fi
    if ! grep -q '^rendered 110250 frames' "$work/$name.out" || [ ! -s "$out" ]; then
      echo "FAIL: $package $name render: $(cat "$work/$name.out")"; failures=$((failures + 1)); continue
    fi
    # A preset saved here loads back into a new instance and saves the same
    # state, as a program and as a bank, chunks or parameter values alike.
    preset_failed=""
    for kind in fxp fxb; do
      first=$work/$name.first.$kind second=$work/$name.second.$kind
      rm -f "$first" "$second"
      set0=""
      grep -q '"index": 0' "$work/$name.json" && set0="--set 0=0.3n"
      # shellcheck disable=SC2086
      if ! LD_LIBRARY_PATH=$libs $emulator "$host" "$plugin" $set0 --save "$first" -q 2>"$work/$name.err" ||
         ! LD_LIBRARY_PATH=$libs $emulator "$host" "$plugin" --load "$first" --save "$second" -q 2>>"$work/$name.err" ||
         ! same_preset "$first" "$second"; then
        preset_failed="$preset_failed $kind"
      fi
    done
    if [ -n "$preset_failed" ]; then
      echo "FAIL: $package $name preset round trip:$preset_failed $(cat "$work/$name.err")"; failures=$((failures + 1)); continue
    fi
    title=$(sed -n 's/^  "name": "\(.*\)",$/\1/p' "$work/$name.json")
    params=$(grep -c '"index"' "$work/$name.json")
    echo "ok: $package $name ($title, $params parameters, $(head -c 12 "$work/$name.first.fxp" | tail -c 4)): info, render, presets"
  done
done

if [ "$checked" -eq 0 ]; then
  echo "SKIPPED: no third-party VST 2.4 package could be had for $arch:$missing"
  exit 77
fi
[ -n "$missing" ] && echo "not checked (could not be fetched):$missing"
echo "$checked third-party plug-ins checked, $failures failed"
[ "$failures" -eq 0 ]
