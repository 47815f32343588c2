# Sourced by the scripts that run Debian's third-party plug-ins: the
# packages, and fetching one of them for this build's architecture into the
# cache (apt-get download and dpkg -x, never installed, so that no check of
# the machine's own LV2 bundles sees them; later runs reuse it).
# Needs $here (this folder), $arch and $cache.
third_party_packages="dragonfly-reverb-vst dpf-plugins-vst"
# One bundle of many small plug-ins, with presets, built for every architecture.
third_party_lv2_packages="mda-lv2"

# fetch_package PACKAGE: unpacks it under $cache/PACKAGE and lists the paths of
# its VST plug-ins in $cache/PACKAGE.plugins and the URIs of its LV2 ones (as
# lilv reads its Turtle) in $cache/PACKAGE.lv2-plugins. Fails with a message
# when the package cannot be had. The cache may be shared by builds whose
# tests run at once: one fetch at a time per package.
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
    : >"$cache/$1.lv2-plugins.new"
    if [ -d "$fetch_dest/root/usr/lib/lv2" ]; then
      LV2_PATH=$fetch_dest/root/usr/lib/lv2 lv2ls | sort >"$cache/$1.lv2-plugins.new"
    fi
    mv "$cache/$1.lv2-plugins.new" "$cache/$1.lv2-plugins"
  ) 9>"$cache/$1.lock"
}
