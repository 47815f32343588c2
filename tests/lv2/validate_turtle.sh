#!/bin/sh
# The bundle's Turtle parsed and checked with sord_validate against the LV2
# standard's own schemas, the ones lv2-dev ships: other plug-in bundles
# under /usr/lib/lv2 are data, not schemas, and their vocabularies would fail
# the check on whatever else happens to be installed. sord_validate reports
# errors but exits 0, so its summary decides. Skipped (77) where
# sord_validate or lv2-dev's schemas are missing.
set -eu
bundle=$1
command -v sord_validate >/dev/null 2>&1 || { echo "sord_validate not installed"; exit 77; }
schemas=$(dpkg-query -L lv2-dev 2>/dev/null | grep '\.ttl$' | sort) || true
[ -n "$schemas" ] || { echo "lv2-dev's schemas not installed"; exit 77; }
# shellcheck disable=SC2086
report=$(sord_validate $schemas "$bundle"/*.ttl 2>&1) || {
  echo "$report"; exit 1; }
echo "$report" | tail -n 1
case $(echo "$report" | tail -n 1) in
  "Found 0 errors among"*) exit 0 ;;
  *) echo "$report"; exit 1 ;;
esac
