#!/bin/sh
# The morrowvane-tools package, made as scripts/build makes it: its control
# fields, its files, a manual page that is the host's --help, and the packaged
# executable running. With GLIBC_LIMIT set (such as 2.31), a C library symbol
# newer than it fails the check.
#   check_tools_package.sh "EMULATOR" <debian arch> <version> <cmake> <packaging args>...
set -u
emulator=$1 debian_arch=$2 version=$3 cmake=$4
shift 4
status=0
fail() { echo "FAIL: $*"; status=1; }
expect() {  # <what> <got> <want>
  [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

"$cmake" "$@" -DOUT="$tmp/out" -DWORK="$tmp/work" -P "$(dirname "$0")/../../cmake/tools_package.cmake" \
  >"$tmp/make.log" 2>&1 || { cat "$tmp/make.log"; fail "making the package failed"; exit 1; }
deb=$tmp/out/morrowvane-tools_${version}_$debian_arch.deb
expect "packages made" "$(cd "$tmp/out" && ls -1 ./*.deb 2>/dev/null | tr '\n' ' ')" "./$(basename "$deb") "
[ -f "$deb" ] || exit 1
field() { dpkg-deb -f "$deb" "$1"; }
expect Package "$(field Package)" morrowvane-tools
expect Version "$(field Version)" "$version"
expect Architecture "$(field Architecture)" "$debian_arch"
# lilv only when the packaged host links it (hosts built with LV2 support).
dpkg-deb -x "$deb" "$tmp/root"
packaged=$tmp/root/usr/bin/morrowvane-host
lilv=""
readelf -d "$packaged" | grep -q 'NEEDED.*\[liblilv-0\.so\.0\]' && lilv=", liblilv-0-0"
field Depends | grep -qxE "libc6 \(>= [0-9.]+\), libgcc-s1, libsndfile1, libstdc\+\+6$lilv" ||
  fail "Depends is not what the host links: '$(field Depends)'"
# The C library the package asks for covers every symbol the host takes from
# it, and stays within the one the build is for.
libc=$(field Depends | sed -n 's/^libc6 (>= \([0-9.]*\)).*/\1/p')
newest=$(readelf -W --dyn-syms "$packaged" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/^GLIBC_//' | sort -uV | tail -n 1)
[ -n "$newest" ] || fail "the host takes no versioned symbol from the C library"
dpkg --compare-versions "$libc" ge "$newest" || fail "Depends asks for libc6 $libc, the host needs $newest"
if [ -n "${GLIBC_LIMIT:-}" ]; then
  dpkg --compare-versions "$newest" le "$GLIBC_LIMIT" ||
    fail "the host needs the C library $newest, newer than the $GLIBC_LIMIT it is built for"
fi
expect "package contents" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}')" "-rwxr-xr-x root/root ./usr/bin/morrowvane-host
-rw-r--r-- root/root ./usr/share/doc/morrowvane-tools/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/morrowvane-tools/copyright
-rw-r--r-- root/root ./usr/share/man/man1/morrowvane-host.1.gz"
expect Source "$(field Source)" morrowvane

dpkg -x "$deb" "$tmp/root" || fail "dpkg -x failed"
man=$(gzip -dc "$tmp/root/usr/share/man/man1/morrowvane-host.1.gz")
echo "$man" | head -n 1 | grep -q '^\.TH MORROWVANE-HOST 1 ' || fail "the manual page has no title line"
# The NAME line names every format the packaged host renders.
formats="VST 2\.4"
[ -n "$lilv" ] && formats="VST 2\.4 and LV2"
for part in "^morrowvane-host \\\\- render audio through $formats plug-ins " '^\.SH VALIDATE' '^\.SH SOAK' 'no-clobber' 'exit status'; do
  echo "$man" | grep -q -- "$part" || fail "the manual page lacks '$part'"
done
dpkg-deb -e "$deb" "$tmp/control" || fail "dpkg-deb -e failed"
(cd "$tmp/root" && md5sum --quiet -c "$tmp/control/md5sums") || fail "md5sums do not match the files"
expect "files with checksums" "$(wc -l <"$tmp/control/md5sums")" 4
# The packaged host searches only the system's folders for its libraries;
# here it is given those the built host was linked with.
readelf -d "$packaged" | grep -qE '\((RPATH|RUNPATH)\)' && fail "the packaged host keeps a library search path"
built=""
for arg in "$@"; do case $arg in -DHOST=*) built=${arg#-DHOST=} ;; esac; done
libraries=$(readelf -d "$built" 2>/dev/null | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
# shellcheck disable=SC2086
got=$(LD_LIBRARY_PATH=$libraries $emulator "$tmp/root/usr/bin/morrowvane-host" --version 2>&1) ||
  fail "the packaged host does not run: $got"
expect "packaged host" "$got" "morrowvane-host $version"

[ $status -eq 0 ] && echo "morrowvane-tools: made, complete and running"
exit $status
