#!/bin/sh
# The real executable, as a shell runs it (under the emulator on ARM): exit
# statuses, where messages go, and a render of the built plug-in.
# Usage: cli_test.sh "EMULATOR" HOST PLUGIN PROBE NOT_A_PLUGIN WORKDIR
set -u
emulator=$1 host=$2 plugin=$3 probe=$4 notplugin=$5 work=$6
rm -rf "$work" && mkdir -p "$work/log"
failures=0
# The built plug-in logs into the test's folder, not beside its library.
ZRN_PLUGIN_FOLDER=$work/log
export ZRN_PLUGIN_FOLDER

# expect STATUS DESCRIPTION ARGS...: runs the host, checks its exit status and
# that an error message (and nothing on stdout) accompanies a failure.
expect() {
  want=$1 what=$2
  shift 2
  # shellcheck disable=SC2086
  $emulator "$host" "$@" >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: exit $got, want $want"; cat "$work/err"; failures=$((failures + 1)); return
  fi
  if [ "$want" -ne 0 ] && { ! grep -q '^morrowvane-host: ' "$work/err" || [ -s "$work/out" ]; }; then
    echo "FAIL: $what: a failure must say why on stderr only"; failures=$((failures + 1)); return
  fi
  echo "ok: $what ($got)"
}

echo "not a library" >"$work/text.so"
printf 'RIFF' >"$work/broken.wav"

expect 0 "help" --help
expect 2 "no arguments"
expect 2 "unknown option" "$plugin" --frobnicate -o "$work/x.wav"
expect 2 "unparsable automation" "$plugin" -o "$work/x.wav" --at 8 "Time"
expect 2 "unknown parameter" "$plugin" -o "$work/x.wav" --at 8 "Volume=3"
expect 3 "missing plug-in" "$work/missing.so" --info
expect 3 "not a library" "$work/text.so" --info
expect 3 "not a VST 2.4 plug-in" "$notplugin" --info
PROBE_MODE=decline expect 3 "plug-in declines" "$probe" --info
expect 4 "missing input" "$plugin" -i "$work/missing.wav" -o "$work/x.wav"
expect 4 "unreadable input" "$plugin" -i "$work/broken.wav" -o "$work/x.wav"
expect 0 "render" "$plugin" -o "$work/render.wav" --quiet --tail 1bars --at 2bars "1=0.5n"
expect 0 "info as JSON" "$plugin" --json
grep -q '"uniqueId": "Tq7s"' "$work/out" || { echo "FAIL: --json lacks the unique id"; failures=$((failures + 1)); }
[ -s "$work/render.wav" ] || { echo "FAIL: no render written"; failures=$((failures + 1)); }
# A render that is not on a terminal prints no progress bar.
expect 0 "render summary" "$plugin" -o "$work/render.wav"
[ -s "$work/err" ] && { echo "FAIL: stderr is not a terminal, yet got: $(cat "$work/err")"; failures=$((failures + 1)); }
grep -q '^rendered 768000 frames' "$work/out" || { echo "FAIL: summary: $(cat "$work/out")"; failures=$((failures + 1)); }

# Standard output into standard input, through a pipe; the summary moves to
# standard error so that it never mixes with the audio.
$emulator "$host" "$probe" -o - --type au 2>"$work/err" | $emulator "$host" "$probe" -i - -o "$work/piped.flac" --quiet
[ -s "$work/piped.flac" ] || { echo "FAIL: no render through a pipe"; failures=$((failures + 1)); }
grep -q '^rendered 768000 frames' "$work/err" || { echo "FAIL: piped summary: $(cat "$work/err")"; failures=$((failures + 1)); }
expect 0 "the piped render reads back" "$probe" -i "$work/piped.flac" -o "$work/back.wav"
grep -q '^rendered 768000 frames' "$work/out" || { echo "FAIL: piped length: $(cat "$work/out")"; failures=$((failures + 1)); }
expect 2 "standard output without --type" "$probe" -o -

# A plug-in that never returns from a block: stopped, and nothing written.
PROBE_MODE=hang-in-process expect 1 "hung plug-in" "$probe" -o "$work/hung.wav" --watchdog 1
grep -q 'has not returned from a block' "$work/err" || { echo "FAIL: watchdog: $(cat "$work/err")"; failures=$((failures + 1)); }
# A render ended by a signal leaves no file and no temporary one.
# (a shell starts background jobs with SIGINT and SIGQUIT ignored). SIGKILL
# runs no handler at all: the output is unnamed until complete, and the
# render's child ends with the tool.
for signal in TERM USR1 ALRM HUP KILL; do
  $emulator "$host" "$plugin" -o "$work/killed-$signal.wav" --tail 3000s --quiet &
  sleep 2
  kill -$signal $!
  wait $!
done
# A plug-in that ends its process mid-render: a failure, and nothing left.
PROBE_MODE=_exit-mid-render expect 1 "plug-in calls _exit(0)" "$probe" -o "$work/killed-exit.wav"
leftovers=$(ls -A "$work" | grep -e hung -e killed)
[ -s "$work/log/morrowvane-debug.log" ] || { echo "FAIL: the plug-in's log is not in the test's folder"; failures=$((failures + 1)); }
[ -z "$leftovers" ] || { echo "FAIL: left behind: $leftovers"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "command line checks passed"
[ "$failures" -eq 0 ]
