#!/bin/sh
# The README's pitch and stretch figures: a 440 Hz sine and a 220 Hz sawtooth
# (4 s, 44.1 kHz, 0.4 peak) through the native plug-in with the command-line
# host, and the strongest spectral lines of the result (needs the native build).
#   pitch:   --set Grain=G --set Pitch=P, lines over 1..3 s
#   stretch: --set 'Grab Division=1 bar' --at 1bars 'Time=2 bars' --tail 8bars
#            at 120 bpm, lines over 6..14 s, where only the loop sounds
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/native}
host=$build/tools/morrowvane-host plugin=$build/morrowvane_x86_64.so peak=$build/bench/tone_peak
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$peak" gen sine 440 4 44100 "$work/sine440.wav"
"$peak" gen saw 220 4 44100 "$work/saw220.wav"
for tone in sine440 saw220; do
  for grain in 10 60 180; do
    for pitch in 12 7 -5 -12; do
      "$host" "$plugin" -i "$work/$tone.wav" -o "$work/out.wav" --set "Grain=$grain" --set "Pitch=$pitch" --quiet
      printf '%s, Grain %s ms, Pitch %s: %s\n' "$tone" "$grain" "$pitch" "$("$peak" peak "$work/out.wav" 1 3)"
    done
    "$host" "$plugin" -i "$work/$tone.wav" -o "$work/out.wav" --set "Grain=$grain" --set 'Grab Division=1 bar' \
      --at 1bars 'Time=2 bars' --tail 8bars --quiet
    printf '%s, Grain %s ms, 1 bar stretched to 2: %s\n' "$tone" "$grain" "$("$peak" peak "$work/out.wav" 6 14)"
  done
done
