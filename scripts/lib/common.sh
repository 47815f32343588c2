# Shared by scripts/build and scripts/test: where things are, and installing
# exactly the Debian packages that are missing.

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
presets="native arm64 armhf"
# The ARM deliverables as shipped: built with Debian 11's toolchain against its
# C library (2.31) and checked in a Debian 11 system under qemu. The packages
# come from these builds.
shipped_presets="arm64-debian11 armhf-debian11"
# The native build again under AddressSanitizer with UndefinedBehaviorSanitizer,
# under ThreadSanitizer, and as libFuzzer targets; only scripts/test builds these.
sanitizer_presets="asan tsan fuzz"

# Packages every build needs; later steps add their own. libsndfile is the
# host tool's audio file library, gnuplot draws the demo's picture.
base_packages="cmake make g++ binutils g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
  qemu-user googletest locales libsndfile1-dev gnuplot-nox"
# The host tool's header-only libraries, for JSON and its command line; the
# ARM builds take the same headers (cmake/header_libraries.cmake).
base_packages="$base_packages nlohmann-json3-dev libcli11-dev"
# mmdebstrap unpacks the Debian 11 trees of the shipped builds.
base_packages="$base_packages mmdebstrap"
# The native build's benchmarks: Google Benchmark, the peers they are compared
# with, and callgrind for instruction counts.
base_packages="$base_packages libbenchmark-dev librubberband-dev libsoundtouch-dev valgrind"
# The LV2 build: the LV2 headers and schemas, lilv (the host library its
# tests load the bundle through, and lv2info/lv2apply) and sord_validate.
base_packages="$base_packages lv2-dev liblilv-dev lilv-utils sordi"
# Debian's package checker, which the packages' test runs on both packages.
base_packages="$base_packages lintian"
# The ARM instruction counter (scripts/bench-arm) unpacks its plug-in header
# from qemu's source tarball.
counter_packages="xz-utils"

# Clang 19 for the fuzz build (libFuzzer and its sanitizers) and LLVM 19's
# runtimes, whose RealtimeSanitizer the native build's real-time check links.
sanitizer_packages="clang-19 libclang-rt-19-dev"
rtsan_runtime=/usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.rtsan-x86_64.a

# Only the tests: an LV2 host on JACK, in which one test watches the output
# ports through a capture (jalv, and JACK's server on its dummy driver).
test_packages="jalv jackd2"

# Debian architectures whose packages the ARM builds unpack (never install)
# with scripts/lib/unpack-debs: libsndfile for the ARM host tool, and the
# third-party plug-ins the tests run. Installing them through multiarch would
# bring libc6:arm64 or libc6:armhf, which qemu's loader then mixes with the
# cross toolchain's own C library: every ARM program hangs or crashes.
foreign_architectures="arm64 armhf"

ensure_packages() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing"
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages:$missing (run as root, or install them with apt-get)" >&2
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# apt knows a foreign architecture only after it is added and the package
# lists are fetched again.
ensure_foreign_architectures() {
  known=$(dpkg --print-foreign-architectures)
  missing=""
  for a in "$@"; do
    echo "$known" | grep -qx "$a" || missing="$missing $a"
  done
  [ -z "$missing" ] && return 0
  echo "adding architectures:$missing"
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing architectures:$missing (run as root, or add them with dpkg --add-architecture)" >&2
    return 1
  fi
  for a in $missing; do dpkg --add-architecture "$a" || return 1; done
  apt-get update -qq >/dev/null
}

configure_and_build() {
  preset=$1
  cmake --preset "$preset" -S "$root" >/dev/null &&
    cmake --build "$root/build/$preset" -j "$jobs" -- --no-print-directory >/dev/null
}
