#!/bin/sh
# The bundle in jalv, an LV2 host on JACK (its dummy driver: no sound
# hardware), with jack_metro's clicks as the input: jalv's console prints the
# output ports through an arm, a capture and a release, and lists neither
# "Host Slot" nor "Dry/Wet" among the controls it offers. Skipped (77) where
# jalv or JACK is missing. JACK keeps its registry and its server's sockets
# in /dev/shm, which outlive the server: the test runs in a mount namespace of
# its own with a /dev/shm of its own (as root, or in a user namespace where the
# kernel allows one), and is skipped where it can have neither.
#   jalv_status.sh <folder holding morrowvane.lv2>
set -u
lv2_path=$1
for tool in jalv jackd jack_wait jack_lsp jack_connect jack_metro stdbuf unshare; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool not installed (Debian packages jalv, jackd2)"; exit 77; }
done
if [ -z "${MORROWVANE_OWN_SHM:-}" ]; then
  MORROWVANE_OWN_SHM=1
  export MORROWVANE_OWN_SHM
  for namespaces in "--mount" "--user --map-root-user --mount"; do
    # shellcheck disable=SC2086
    unshare $namespaces true 2>/dev/null || continue
    # shellcheck disable=SC2086
    exec unshare $namespaces sh -c 'mount -t tmpfs tmpfs /dev/shm && exec sh "$0" "$@"' "$0" "$@"
  done
  echo "no mount namespace for a /dev/shm of the test's own"
  exit 77
fi
tmp=$(mktemp -d) || exit 1
# The plug-in's log goes there too, not into the bundle in the build tree.
ZRN_PLUGIN_FOLDER=$tmp
export ZRN_PLUGIN_FOLDER
JACK_DEFAULT_SERVER=morrowvane-jalv-$$
export JACK_DEFAULT_SERVER
jackd_pid="" jalv_pid="" metro_pid=""
finish() {
  exec 3>&- 2>/dev/null
  for pid in $metro_pid $jalv_pid $jackd_pid; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap finish EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/jalv.out" ] && cat "$tmp/jalv.out"; exit 1; }

jackd --no-realtime -d dummy -r 48000 -p 256 >"$tmp/jackd.log" 2>&1 &
jackd_pid=$!
jack_wait -w -t 10 >/dev/null 2>&1 || { cat "$tmp/jackd.log"; fail "the JACK server did not start"; }

mkfifo "$tmp/commands"
LV2_PATH=$lv2_path stdbuf -oL jalv -n morrowvane -x urn:fernwhistle:morrowvane <"$tmp/commands" >"$tmp/jalv.out" 2>&1 &
jalv_pid=$!
exec 3>"$tmp/commands"
started=0
until jack_lsp 2>/dev/null | grep -qx 'morrowvane:in_l'; do
  started=$((started + 1))
  [ $started -le 100 ] || fail "jalv made no ports"
  sleep 0.1
done

# The last state jalv printed for "monitors".
last_state() { sed -n 's/^\(> \)*state = \([0-9]*\)\..*/\2/p' "$tmp/jalv.out" | tail -n 1; }
# Asks for the output ports every 0.1 s until the state is one of <states>.
wait_for() {  # <what> <states>...
  what=$1
  shift
  polls=0
  while :; do
    echo monitors >&3
    sleep 0.1
    now=$(last_state)
    for want in "$@"; do [ "$now" = "$want" ] && return 0; done
    polls=$((polls + 1))
    [ $polls -le 80 ] || fail "no $what within 8 s (state $now)"
  done
}

wait_for "listening" 0
echo "set time 5" >&3  # "1 bar", armed before anything was heard
wait_for "arm" 2
jack_metro -n metro -b 60 -f 880 -A 0.5 -D 200 >"$tmp/metro.log" 2>&1 &
metro_pid=$!
polls=0
until jack_connect metro:60_bpm morrowvane:in_l 2>/dev/null; do
  polls=$((polls + 1))
  [ $polls -le 100 ] || fail "jack_metro made no port"
  sleep 0.1
done
jack_connect metro:60_bpm morrowvane:in_r || fail "cannot connect the right input"
wait_for "take" 3
wait_for "loop" 4
echo "set time 0" >&3  # release
wait_for "release" 5 0 1
echo monitors >&3
sleep 0.2

# The states in the order printed, each run of equal ones once.
states=$(sed -n 's/^\(> \)*state = \([0-9]*\)\..*/\2/p' "$tmp/jalv.out" | uniq | tr '\n' ' ')
case $states in
  "0 2 3 4 "[501]*) ;;
  *) fail "states printed: $states; want 0 (listening), 2 (armed), 3 (take), 4 (loop), then 5, 0 or 1" ;;
esac
# Each kind of line once, from the first capture on: what a player sees.
grep -q '^\(> \)*take_length = 0\.[0-9]*[1-9]' "$tmp/jalv.out" || fail "no take length printed while looping"
# The controls jalv lists when it starts, before its first prompt.
offered=$(awk '/^>/ { exit } listing && / = / { printf "%s ", $1 } /^Update rate/ { listing = 1 }' "$tmp/jalv.out")
[ "$offered" = "time gate pitch grain lfo grab " ] || fail "controls jalv offers: '$offered'"
echo "states printed: $states"
sed -n '/^Update rate/,$p' "$tmp/jalv.out" | awk '
  /state = / { s = $0; getline t; getline l; getline p; getline i
    line = s " | " t " | " l " | " p " | " i; sub(/^> /, "", line)
    if (line != last) print line; last = line; next }'
exit 0
