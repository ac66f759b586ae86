#!/usr/bin/env bash
# The real console and the workshop board with a broker given by a name that
# only a name server asks, and that name server never answers (the resolver
# told to wait 30 s five times: tests/support/silent-resolver.sh). Ended by
# SIGTERM or by the window's close while the first attempt waits for the
# name, each ends within about a second all the same: the lookup in flight
# is left behind, not waited for.
# Usage: test_end_with_silent_broker_name.sh CONSOLE
set -euo pipefail
console=$1
support=$(dirname "$0")/../support
. "$support/silent-resolver.sh"
. "$support/under-x.sh"

start_silent_resolver
export XDG_CONFIG_HOME=$work/config
start_xvfb
wait_for_x

name=broker.invalid.example
asked() { [ "$(grep -cx "$name" "$work/dns.log")" -gt "$1" ]; }

# Up to $1 seconds for the console's own window to show (found by its
# process: a new search each turn, as one search left waiting has been seen
# to miss a window that showed meanwhile); sets `window`.
console_window() {
    local until=$((SECONDS + $1))
    while [ "$SECONDS" -lt "$until" ]; do
        window=$(timeout 5 xdotool search --onlyvisible --pid "$console_pid" 2>/dev/null |
            head -n 1) || true
        [ -n "$window" ] && return 0
        sleep 0.2
    done
    return 1
}

# what | how it ends | the console's arguments
cases=(
    "publisher|term|--mqtt mqtt://$name:1883 --mqtt-name t"
    "publisher|close|--mqtt mqtt://$name:1883 --mqtt-name t"
    "publisher over TLS|term|--mqtt mqtts://$name:8883 --mqtt-name t"
    "board|term|--fleet mqtt://$name:1883"
    "board|close|--fleet mqtt://$name:1883"
)
for row in "${cases[@]}"; do
    IFS='|' read -r what how arguments <<<"$row"
    before=$(grep -cx "$name" "$work/dns.log" || true)
    # shellcheck disable=SC2086 # the arguments are split as a shell would
    "$console" $arguments >"$work/console.log" 2>&1 &
    console_pid=$!
    pids+=("$console_pid")
    console_window 20 || {
        timeout 5 xwininfo -root -tree | grep -v 'has no name' | head -n 20 || true
        cat "$work/console.log"
        fail "$what: no window"
    }
    # The first attempt has begun: the name server was asked.
    wait_for 100 asked "$before" || { cat "$work/console.log"; fail "$what: the name was not asked"; }
    sleep 0.5

    start=$(date +%s%N)
    if [ "$how" = term ]; then
        kill -TERM "$console_pid"
    else
        close_window "$window"
    fi
    status=0
    timeout 20 tail -s 0.1 --pid="$console_pid" -f /dev/null || {
        kill -KILL "$console_pid"
        fail "$what, ended by $how: the console did not end within 20 s"
    }
    wait "$console_pid" || status=$?
    took=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "$what, ended by $how: $took ms with a silent name server, status $status"
    [ "$status" -eq 0 ] || { cat "$work/console.log"; fail "$what, $how: exit status $status"; }
    [ "$took" -lt 3000 ] || fail "$what, $how: the end waited for the resolver ($took ms)"
done
echo "PASS"
