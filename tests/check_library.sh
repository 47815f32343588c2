#!/bin/sh
# Checks a built plug-in library the way a careful host packager would: one
# exported symbol, no C++ runtime or other library dependencies, the right
# machine and float ABI. Prints the newest C library symbol version it needs.
# A third argument names the sanitizer a native test build carries. With
# GLIBC_LIMIT set (such as 2.31), a symbol of a newer C library fails the check.
# ENTRY names the one export of another plug-in format (lv2_descriptor).
set -eu
entry=${ENTRY:-VSTPluginMain}
lib=$1
arch=$2
sanitizer=${3:-}
status=0
fail() { echo "FAIL: $*"; status=1; }

[ -f "$lib" ] || { echo "FAIL: no library at $lib"; exit 1; }

exports=$(readelf --dyn-syms -W "$lib" | awk 'NF >= 8 && $5 != "LOCAL" && $7 != "UND" && $7 != "Ndx" && $8 != "" {print $8}' | sed 's/@.*//' | sort -u)
[ "$exports" = "$entry" ] || fail "exports must be $entry alone, found: $(echo $exports)"

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
allowed="libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 ld-linux-aarch64.so.1 ld-linux-armhf.so.3 ld-linux-x86-64.so.2"
if [ -n "$sanitizer" ]; then
  # An instrumented library needs its sanitizer's runtime, and the shared C++
  # runtime so that the sanitizer sees every allocation: the self-contained
  # runtime cannot be checked in such a build.
  echo "skipped: no C++ runtime dependency (this $sanitizer sanitizer build links it shared)"
  allowed="$allowed libstdc++.so.6 libgcc_s.so.1 libasan.so.8 libubsan.so.1 libtsan.so.2"
fi
for n in $needed; do
  case " $allowed " in
    *" $n "*) ;;
    *) fail "unexpected needed library $n" ;;
  esac
done

machine=$(readelf -h "$lib" | sed -n 's/^ *Machine: *//p')
case "$arch" in
  arm64) want="AArch64" ;;
  armhf) want="ARM" ;;
  x86_64) want="Advanced Micro Devices X86-64" ;;
  *) fail "unknown architecture $arch"; want="" ;;
esac
[ "$machine" = "$want" ] || fail "machine is '$machine', want '$want'"

if [ "$arch" = armhf ]; then
  readelf -h "$lib" | grep -q 'hard-float ABI' || fail "ELF header lacks the hard-float ABI flag"
  readelf -A "$lib" | grep -q 'Tag_ABI_VFP_args: VFP registers' || fail "no hard-float ABI attribute"
fi

glibc=$(readelf --dyn-syms -W "$lib" | grep -o 'GLIBC_[0-9.]*' | sort -u -V | tail -n 1)
echo "$(basename "$lib"): exports $entry; needs $(echo $needed); machine $machine; newest C library symbol $glibc"
if [ -n "${GLIBC_LIMIT:-}" ]; then
  newest=$(printf '%s\n%s\n' "${glibc#GLIBC_}" "$GLIBC_LIMIT" | sort -V | tail -n 1)
  [ "$newest" = "$GLIBC_LIMIT" ] || fail "needs $glibc, newer than the C library $GLIBC_LIMIT it is built for"
fi
[ $status -eq 0 ] && echo "library check passed"
exit $status
