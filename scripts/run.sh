#!/usr/bin/env bash
# Builds and starts the console together with the controller simulator, which
# links itself as COM4 (or the next free name), so "Открыть" works at once.
# The simulator is stopped when the console exits. Arguments go to the console
# (scripts/run.sh --relay-address 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh" run
# Only the two programs: the tests and their tools are not needed to run.
cmake --preset default -DCNC_TESTS=OFF >/dev/null
cmake --build --preset default -j"$(nproc)" --target cnc-console cnc-sim
sim_out=$(mktemp)
build/sim/cnc-sim >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -f "$sim_out"' EXIT
# The link is in place once the simulator has said where it is.
for _ in $(seq 50); do
    [ -s "$sim_out" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "cnc-sim did not start" >&2; exit 1; }
    sleep 0.1
done
cat "$sim_out"
build/app/cnc-console "$@"
