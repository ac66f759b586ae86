#!/usr/bin/env bash
# Builds the benchmarks and runs them one after the other; each prints its own
# figures. Usage: scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
export QT_QPA_PLATFORM=offscreen
for bench in bench/app/bench_receive_view bench/serial/bench_receive \
             bench/preview/bench_preview_redraw bench/relay/bench_relay bench/panel/bench_panel \
             bench/mqtt/bench_mqtt; do
    echo "== $bench"
    "build/$bench"
done
