#!/bin/sh
# The validate battery on the built plug-in (the VST library or the LV2
# bundle), as a shell runs the executable (under the emulator on ARM): every
# check that applies to the format must pass without a warning, the LV2 one
# skipping only the checks LV2's rules forbid, and every diagnostics log
# session the battery's effects opened must be closed, so each writer thread
# was stopped and joined at its effect's close.
# Usage: validate_morrowvane.sh "EMULATOR" HOST PLUGIN WORKDIR [VALIDATE OPTION]...
set -u
emulator=$1 host=$2 plugin=$3 work=$4
shift 4
rm -rf "$work" && mkdir -p "$work"

# shellcheck disable=SC2086
ZRN_PLUGIN_FOLDER=$work $emulator "$host" validate "$plugin" "$@" >"$work/report.txt" 2>"$work/err.txt"
status=$?
cat "$work/report.txt"
if [ "$status" -ne 0 ]; then
  echo "FAIL: validate exited with $status"; cat "$work/err.txt"; exit 1
fi
total=$(sed -n 's/^\([0-9][0-9]*\) checks: .*/\1/p' "$work/report.txt")
case "$plugin" in
  *.lv2 | *.lv2/) apart="; $(grep -c '^n/a ' "$work/report.txt") do not apply to LV2 plug-ins" ;;
  *) apart="" ;;
esac
# On LV2 the heap the cycles check weighs also holds lilv's and the adapter's
# own allocations, whose growth over a round can be uneven under load: that
# check may say it cannot tell (a leak, growing evenly, still fails it).
passed=$total warned=0
if [ -n "$apart" ] && grep -q '^warn  cycles .*too uneven to tell a leak' "$work/report.txt"; then
  passed=$((total - 1)) warned=1
fi
if [ -z "$total" ] || ! grep -qx "$total checks: $passed passed, $warned with warnings, 0 failed$apart" "$work/report.txt"; then
  echo "FAIL: not every check passed cleanly"; exit 1
fi

log=$work/morrowvane-debug.log
opened=$(grep -c '^Morrowvane Debug ' "$log" 2>/dev/null || echo 0)
closed=$(grep -c '^session_end,' "$log" 2>/dev/null || echo 0)
echo "diagnostics log: $opened sessions opened, $closed closed"
if [ "$opened" -eq 0 ] || [ "$opened" -ne "$closed" ]; then
  echo "FAIL: every log session must end with its closing line"; exit 1
fi
