#!/bin/sh
# The bundle's Turtle parsed and checked with sord_validate against the LV2
# schemas in /usr/lib/lv2; sord_validate reports errors but exits 0, so its
# summary decides. Skipped (77) where sord_validate or the schemas are missing.
# Only the schema bundles are read: a plug-in bundle some package installed
# there (one with a shared object) is not ours to judge.
set -eu
bundle=$1
command -v sord_validate >/dev/null 2>&1 || { echo "sord_validate not installed"; exit 77; }
[ -f /usr/lib/lv2/core.lv2/lv2core.ttl ] || { echo "no LV2 schemas in /usr/lib/lv2"; exit 77; }
schemas=$(for dir in /usr/lib/lv2/*/; do
  [ "${dir%/}" = "$bundle" ] && continue
  [ -n "$(find "$dir" -name '*.so' | head -n 1)" ] && continue
  find "$dir" -name '*.ttl'
done | sort)
report=$(sord_validate $schemas "$bundle"/*.ttl 2>&1) || {
  echo "$report"; exit 1; }
echo "$report" | tail -n 1
case $(echo "$report" | tail -n 1) in
  "Found 0 errors among"*) exit 0 ;;
  *) echo "$report"; exit 1 ;;
esac
