#!/usr/bin/env bash
# The real console with relay watchers whose names the resolver never gives:
# a name server that takes every query and answers none (and the resolver
# told to wait 30 s five times: tests/support/silent-resolver.sh). SIGTERM
# ends the console within about a second all the same: the lookups still in
# flight are abandoned, not waited for.
# Usage: test_end_with_silent_resolver.sh CONSOLE
set -euo pipefail
console=$1
support=$(dirname "$0")/../support
. "$support/silent-resolver.sh"
. "$support/under-x.sh"

start_silent_resolver
# The watchers come from an address no hosts file names.
ip addr add 10.77.0.1/32 dev lo
# The resolver waits as the console's will.
started=$(date +%s)
python3 -c 'import socket; socket.setdefaulttimeout(1)
try:
    socket.gethostbyaddr("10.77.0.1")
except OSError:
    pass' &
probe=$!
sleep 2
kill -0 "$probe" 2>/dev/null || fail "the resolver answered: this test needs one that does not"
kill "$probe" 2>/dev/null || true

export XDG_CONFIG_HOME=$work/config
start_xvfb
wait_for_x

"$console" >"$work/console.log" 2>&1 &
console_pid=$!
pids+=("$console_pid")
find_console_window
# The relay's box in "UDP сервер": the relay listens on its port.
xdotool mousemove --window "$window" 154 46 click 1
listening() { ss -Htln "sport >= :1000 and sport <= :1010" | grep -q LISTEN; }
wait_for 50 listening || { cat "$work/console.log"; fail "the relay did not start"; }
port=$(ss -Htln "sport >= :1000 and sport <= :1010" | awk '{print $4}' | head -n 1)
port=${port##*:}
# Three watchers, from the address nobody names: each asks the resolver.
python3 -c '
import socket, sys, time
watchers = []
for _ in range(3):
    s = socket.socket()
    s.bind(("10.77.0.1", 0))
    s.connect(("10.77.0.1", int(sys.argv[1])))
    watchers.append(s)
time.sleep(60)
' "$port" &
pids+=($!)
sleep 1.5 # the lookups are in flight, the names already given up on

start=$(date +%s%N)
kill -TERM "$console_pid"
status=0
timeout 20 tail --pid="$console_pid" -f /dev/null || fail "the console did not end within 20 s"
wait "$console_pid" || status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
echo "ended $took ms after SIGTERM with a silent name server, status $status"
[ "$status" -eq 0 ] || { cat "$work/console.log"; fail "exit status $status"; }
[ "$took" -lt 3000 ] || fail "the end waited for the resolver ($took ms)"
echo "PASS"
