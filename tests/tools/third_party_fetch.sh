# Sourced by the scripts that run Debian's third-party VST 2.4 plug-ins: the
# packages, and fetching one of them for this build's architecture into the
# cache (apt-get download and dpkg -x, never installed; later runs reuse it).
# Needs $here (this folder), $arch and $cache.
third_party_packages="dragonfly-reverb-vst dpf-plugins-vst"

# fetch_package PACKAGE: unpacks it under $cache/PACKAGE and lists the paths of
# its plug-ins in $cache/PACKAGE.plugins. Fails with a message when the
# package cannot be had.
# The cache may be shared by builds whose tests run at once: one fetch at a
# time per package.
fetch_package() {
  (
    flock 9
    fetch_dest=$cache/$1
    if ! sh "$here/../../scripts/lib/unpack-debs" "$arch" "$fetch_dest" "$1" >"$cache/$1.fetch.log" 2>&1; then
      echo "cannot fetch $1 for $arch: $(tail -n 1 "$cache/$1.fetch.log")"
      exit 1
    fi
    for folder in "$fetch_dest/root/usr/lib/vst" "$fetch_dest/root/usr/lib/lxvst"; do
      [ -d "$folder" ] && find "$folder" -name '*.so'
    done | sort >"$cache/$1.plugins.new" && mv "$cache/$1.plugins.new" "$cache/$1.plugins"
  ) 9>"$cache/$1.lock"
}
