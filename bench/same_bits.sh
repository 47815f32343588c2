#!/bin/sh
# The library jobs play the engine's scenarios: the VST library's
# processReplacing and the LV2 library's run give every output bit the engine
# driven directly gives, so their counts compare the same work.
#   same_bits.sh "EMULATOR" DRIVER SCENARIO...   (EMULATOR empty for a native build)
set -eu
emulator=$1 driver=$2
shift 2
status=0
for scenario in "$@"; do
  # shellcheck disable=SC2086
  want=$($emulator "$driver" "morrowvane-$scenario" 48000 128 200 --hash | sed 's/.* hash //')
  for format in vst lv2; do
    # shellcheck disable=SC2086
    got=$($emulator "$driver" "$format-$scenario" 48000 128 200 --hash | sed 's/.* hash //')
    if [ "$got" != "$want" ]; then
      echo "$format-$scenario: output hash $got, morrowvane-$scenario $want" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "the VST and LV2 library jobs give the engine's bits: $*"
exit $status
