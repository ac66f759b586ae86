#!/usr/bin/env bash
# The real console, its port open on one end of a socat pair and its state
# published to a real broker, ended by a signal as logout, shutdown and kill
# end it: it ends within a bound, the port's lock file goes, the broker hears
# "offline", and a line typed and sent just before the signal reaches the far
# end of the pair.
# Usage: [CNC_TEST_DISPLAY=:N] test_signal_end.sh CONSOLE [SIGNAL]
set -euo pipefail
console=$1
signal=${2:-TERM}
# mosquitto lives in sbin, which an ordinary user's PATH leaves out.
PATH=$PATH:/usr/sbin:/usr/local/sbin
# CNC_TESTS_NO_SKIP (set by .ci/run, which installs every tool): a missing
# tool fails the test instead of skipping it.
for tool in Xvfb xdotool socat mosquitto mosquitto_sub python3; do
    command -v "$tool" >/dev/null && continue
    [ -z "${CNC_TESTS_NO_SKIP:-}" ] || { echo "FAIL: $tool is missing"; exit 1; }
    echo "SKIP: $tool is missing"; exit 77
done

. "$(dirname "$0")/../support/under-x.sh"

export XDG_CONFIG_HOME=$work/config
ports=$XDG_CONFIG_HOME/cnc-console/ports
mkdir -p "$ports"
socat pty,raw,echo=0,link="$ports/COM4" pty,raw,echo=0,link="$work/B" &
pids+=($!)
wait_for 50 test -e "$work/B" || fail "no socat pair"
cat "$work/B" >"$work/far.txt" &
pids+=($!)
device=$(readlink -f "$ports/COM4")
lock=/run/lock/LCK..${device#/dev/}
lock=${lock//pts\//pts_}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
pids+=($!)
wait_for 50 python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" ||
    fail "no broker"
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'cnc/#' -t '#' -v >"$work/broker.txt" &
pids+=($!)

# CNC_TEST_DISPLAY: an X server already running (a user who may not start one).
if [ -n "${CNC_TEST_DISPLAY:-}" ]; then
    export DISPLAY=$CNC_TEST_DISPLAY
else
    start_xvfb
fi
wait_for_x

"$console" --mqtt "mqtt://127.0.0.1:$port" --mqtt-name sigtest --capture "$work/capture.txt" \
    >"$work/console.log" 2>&1 &
console_pid=$!
find_console_window
# "Открыть": the port button of the port group, COM4 at 57600 being the start-up choice.
xdotool mousemove --window "$window" 64 88 click 1
wait_for 50 test -f "$lock" || fail "the port did not open (no $lock)"
grep -q "$console_pid" "$lock" || fail "the lock is not the console's"
wait_for 50 grep -q '/status online' "$work/broker.txt" || fail "the broker never heard online"

# The first command line (Edit10 at 264,488 in the window), typed and sent;
# the signal follows as soon as the console has taken the line (its capture
# records a line as it goes to the port's writer).
line="M117 last before SIG$signal"
xdotool mousemove --window "$window" 300 498 click 1
xdotool type --delay 5 "$line"
xdotool key Return
wait_for 50 grep -qF " > $line" "$work/capture.txt" || fail "the console never sent the line"

start=$(date +%s%N)
kill -s "$signal" "$console_pid"
status=0
timeout 10 tail --pid="$console_pid" -f /dev/null || fail "the console did not end within 10 s"
wait "$console_pid" || status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
echo "ended $took ms after SIG$signal, status $status"
[ "$status" -eq 0 ] || { cat "$work/console.log"; fail "exit status $status"; }
[ ! -e "$lock" ] || fail "the lock file $lock stayed"
wait_for 30 grep -q '/status offline' "$work/broker.txt" || fail "the broker never heard offline"
wait_for 30 grep -qF "$line" "$work/far.txt" || fail "the far end never got the last line"
echo "PASS"
