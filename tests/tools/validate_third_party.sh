#!/bin/sh
# The validate battery on Debian's third-party VST 2.4 plug-ins (or, with
# FORMAT=lv2 in the environment, its LV2 ones, named by URI and found through
# LV2_PATH in their unpacked package), as a check of the validator itself on
# code nobody here wrote: what it finds in them is reported, one line per
# plug-in, and never fails this test. The test fails only when the validator
# does: an exit status other than 0 (no check failed) or 1 (a check failed),
# or a report without its closing count or without a line for every check.
# Exits 77 (skipped) only when no package can be had.
# PER_PACKAGE, when given and not 0, validates only that many plug-ins of each
# package (the first by name), for builds where every battery takes minutes.
# The reports go to WORKDIR, the test's own; CACHE holds the packages only.
# Usage: validate_third_party.sh "EMULATOR" HOST DEBIAN_ARCH MULTIARCH CACHE WORKDIR [PER_PACKAGE [JOBS]]
set -u
emulator=$1 host=$2 arch=$3 multiarch=$4 cache=$5 reports=$6 per_package=${7:-0} jobs=${8:-4}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/third_party_fetch.sh"
mkdir -p "$cache"
rm -rf "$reports" && mkdir -p "$reports"
format=${FORMAT:-vst}
if [ "$format" = lv2 ]; then
  packages=$third_party_lv2_packages list=lv2-plugins format_name=LV2
else
  packages=$third_party_packages list=plugins format_name="VST 2.4"
fi

missing=""
: >"$reports/plugins"
for package in $packages; do
  if ! fetch_package "$package"; then
    missing="$missing $package"
    continue
  fi
  if [ "$per_package" -gt 0 ]; then
    head -n "$per_package" "$cache/$package.$list"
  else
    cat "$cache/$package.$list"
  fi | sed "s|^|$package |" >>"$reports/plugins"
done
if [ ! -s "$reports/plugins" ]; then
  echo "SKIPPED: no third-party $format_name package could be had for $arch:$missing"
  exit 77
fi
# shellcheck disable=SC2086
checks=$($emulator "$host" validate --list | wc -l)

# One plug-in: its report in $reports/NAME.txt, its exit status in NAME.status.
validate_one() {
  package=$1 plugin=$2
  name=$(basename "$plugin")
  # shellcheck disable=SC2086
  LV2_PATH=$cache/$package/root/usr/lib/lv2 LD_LIBRARY_PATH=$cache/$package/root/usr/lib/$multiarch \
    $emulator "$host" validate "$plugin" --level 1 --timeout 300 >"$reports/$name.txt" 2>"$reports/$name.err"
  echo $? >"$reports/$name.status"
}

# A few at a time: each battery runs one check at a time.
running=0
while read -r package plugin; do
  validate_one "$package" "$plugin" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done <"$reports/plugins"
wait

broken=0 checked=0 clean=0
while read -r package plugin; do
  name=$(basename "$plugin")
  checked=$((checked + 1))
  status=$(cat "$reports/$name.status")
  count=$(grep -E '^[0-9]+ checks: ' "$reports/$name.txt")
  failed=$(sed -n 's/^FAIL  \([a-z-]*\) .*/\1/p' "$reports/$name.txt" | tr '\n' ' ' | sed 's/ $//')
  warned=$(sed -n 's/^warn  \([a-z-]*\) .*/\1/p' "$reports/$name.txt" | tr '\n' ' ' | sed 's/ $//')
  lines=$(grep -cE '^(pass|warn|FAIL|n/a )  [a-z-]+ ' "$reports/$name.txt")
  if { [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; } || [ -z "$count" ] || [ "$lines" -ne "$checks" ]; then
    echo "VALIDATOR FAILED: $package $name: exit $status, $lines of $checks checks reported"
    cat "$reports/$name.txt" "$reports/$name.err"
    broken=$((broken + 1))
    continue
  fi
  [ -z "$failed$warned" ] && clean=$((clean + 1))
  echo "$package $name: $count${failed:+ (failed: $failed)}${warned:+ (warned: $warned)}"
  grep -E '^(FAIL|warn)  ' "$reports/$name.txt" | sed 's/^/    /'
done <"$reports/plugins"

[ -n "$missing" ] && echo "not checked (could not be fetched):$missing"
echo "$checked third-party $format_name plug-ins validated, $clean without findings; validator failures: $broken"
[ "$broken" -eq 0 ]
