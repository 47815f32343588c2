#!/bin/sh
# Both Debian packages of this build, made as scripts/build makes them, through
# lintian, Debian's own package checker: no error and no warning, with no
# override (the packages ship none). Skipped (77) where lintian is missing.
#   check_lintian.sh <build dir> <debian arch> <version> <cmake> <tools packaging args>...
set -u
build=$1 debian_arch=$2 version=$3 cmake=$4
shift 4
command -v lintian >/dev/null 2>&1 || { echo "lintian not installed (Debian package lintian)"; exit 77; }
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
"$cmake" "$@" -DOUT="$tmp/out" -DWORK="$tmp/work" -P "$(dirname "$0")/../../cmake/tools_package.cmake" \
  >"$tmp/make.log" 2>&1 || { cat "$tmp/make.log"; exit 1; }
status=0
for deb in "$tmp/cpack/morrowvane_${version}_$debian_arch.deb" "$tmp/out/morrowvane-tools_${version}_$debian_arch.deb"; do
  [ -f "$deb" ] || { echo "FAIL: $(basename "$deb") was not made"; status=1; continue; }
  # No configuration file of the machine or the user changes what is checked.
  # Errors and warnings fail; the rest is printed for whoever reads the log.
  lintian --no-cfg --fail-on error,warning --display-info "$deb" >"$tmp/report" 2>&1
  result=$?
  echo "$(basename "$deb"):"
  grep -v '^running with root privileges' "$tmp/report"
  if [ $result -ne 0 ] || grep -q '^[EW]: ' "$tmp/report"; then
    echo "FAIL: lintian reports errors or warnings on $(basename "$deb") (status $result)"
    status=1
  fi
done
[ $status -eq 0 ] && echo "lintian: no error and no warning on either package"
exit $status
