#!/bin/sh
# Instructions per output frame of every benchmark job, counted by callgrind
# over the steady state only (the driver toggles collection around each
# callback), printed as Markdown tables for BENCHMARKS.md.
#
#   bench/callgrind.sh            per-frame counts at 44.1/48 kHz, 128/512 frames
#   bench/callgrind.sh --bursts   instructions per callback over a long run at
#                                 48 kHz, 128 frames: median, worst, worst/median
#   bench/callgrind.sh [--bursts] JOB...   only these jobs
#
# Environment: BUILD (default build/native), SECONDS_COUNTED (default 4),
# BURST_SECONDS (default 10), JOBS_IN_PARALLEL (default 8).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/native}
driver=$build/bench/morrowvane_callgrind_driver
counted=${SECONDS_COUNTED:-4}
burst_seconds=${BURST_SECONDS:-10}
parallel=${JOBS_IN_PARALLEL:-8}

[ -x "$driver" ] || { echo "no $driver: build the native preset first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 1; }

bursts=no
if [ "${1:-}" = "--bursts" ]; then bursts=yes; shift; fi
if [ $# -gt 0 ]; then
  jobs="$*"
else
  jobs=$("$driver" 2>&1 | sed -n 's/^jobs: //p')
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

machine() {
  cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
  echo "Machine: $(uname -m), ${cpu:-unknown CPU}; $(g++ --version | head -n 1); $(valgrind --version)"
}

# Runs the lines of $work/runs ("job rate block callbacks [--per-callback]"),
# several at once; each leaves $work/job-rate-block.out.
run_all() {
  export work driver
  # shellcheck disable=SC2016
  xargs -P "$parallel" -L 1 sh -c '
    out="$work/$0-$1-$2"
    valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no --dump-instr=no --dump-line=no \
      ${4:+--combine-dumps=yes} --callgrind-out-file="$out.out" "$driver" "$0" "$1" "$2" "$3" ${4:-} \
      >/dev/null 2>"$out.err" || { cat "$out.err" >&2; exit 1; }
  ' <"$work/runs"
}

if [ "$bursts" = yes ]; then
  rate=48000
  block=128
  callbacks=$(awk -v s="$burst_seconds" -v r=$rate -v b=$block 'BEGIN { printf "%d", s * r / b }')
  for job in $jobs; do echo "$job $rate $block $callbacks --per-callback"; done >"$work/runs"
  run_all
  machine
  echo
  echo "Instructions per $block-frame callback at $rate Hz over $burst_seconds s ($callbacks callbacks)"
  echo
  echo "| job | median | worst | worst / median |"
  echo "|---|---:|---:|---:|"
  for job in $jobs; do
    # One part per callback; the last part, after the last callback, counts nothing.
    sed -n 's/^totals: //p' "$work/$job-$rate-$block.out" | head -n "$callbacks" | sort -n |
      awk -v job="$job" '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)]; printf "| %s | %d | %d | %.2f |\n", job, m, v[NR], v[NR] / m }'
  done
  exit 0
fi

callbacks_for() { awk -v s="$counted" -v r="$1" -v b="$2" 'BEGIN { printf "%d", s * r / b }'; }
for job in $jobs; do
  for rate in 44100 48000; do
    for block in 128 512; do
      echo "$job $rate $block $(callbacks_for $rate $block)"
    done
  done
done >"$work/runs"
run_all

machine
echo
echo "Instructions per output frame (callgrind, steady state, $counted s of audio per figure)"
echo
echo "| job | 44.1 kHz, 128 | 44.1 kHz, 512 | 48 kHz, 128 | 48 kHz, 512 |"
echo "|---|---:|---:|---:|---:|"
for job in $jobs; do
  line="| $job"
  for rate in 44100 48000; do
    for block in 128 512; do
      ir=$(sed -n 's/^totals: //p' "$work/$job-$rate-$block.out")
      line="$line | $(awk -v ir="$ir" -v n="$(callbacks_for $rate $block)" -v b=$block 'BEGIN { printf "%.0f", ir / (n * b) }')"
    done
  done
  echo "$line |"
done
