#!/usr/bin/env bash
# Builds the benchmarks and runs them one after the other; each prints its own
# figures. The line-rate benchmark drives the real console under Xvfb; with
# --against REV it also builds that revision and measures both side by side.
# Usage: scripts/bench.sh [--against REV] [--runs N] [--seconds S] [--display :NN]
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh" test
against=""
linerate_opts=()
while [ $# -gt 0 ]; do
    case "$1" in
        --against) against=$2; shift 2 ;;
        --runs|--seconds|--display) linerate_opts+=("$1" "$2"); shift 2 ;;
        *) echo "usage: scripts/bench.sh [--against REV] [--runs N] [--seconds S] [--display :NN]" >&2
           exit 2 ;;
    esac
done
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
consoles=(--console "this=build/app/cnc-console")
if [ -n "$against" ]; then
    old=build-bench-against
    rm -rf "$old"
    git worktree add --detach -f "$old/src" "$against" >/dev/null
    trap 'git worktree remove --force "$old/src" >/dev/null 2>&1 || true' EXIT
    cmake -S "$old/src" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$old/build" -j"$(nproc)" --target cnc-console >/dev/null
    consoles+=(--console "$against=$old/build/app/cnc-console")
fi
(
    export QT_QPA_PLATFORM=offscreen
    for bench in bench/app/bench_receive_view bench/app/bench_graph bench/app/bench_receive \
                 bench/app/bench_preview_redraw bench/app/bench_preview_route \
                 bench/relay/bench_relay bench/app/bench_panel bench/mqtt/bench_mqtt \
                 bench/serial/bench_read bench/widgets/bench_readout; do
        echo "== $bench"
        "build/$bench"
    done
    # Its relay rows listen on a fixed port: a network namespace of its own.
    echo "== bench/app/bench_readout_latency"
    tests/support/in-netns.sh build/bench/app/bench_readout_latency
    echo "== bench/sim/bench_replay"
    build/bench/sim/bench_replay --megabytes 100
)
echo "== bench/linerate (real console under Xvfb)"
python3 bench/linerate/linerate.py "${consoles[@]}" \
    --baseline build/bench/linerate/linerate-baseline --floor build/bench/linerate/linerate-floor \
    "${linerate_opts[@]}"
