#!/usr/bin/env bash
# Configures, builds and runs every test. Usage: scripts/test.sh [normal|sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh"
kind=${1:-normal}
case "$kind" in
    normal)   dir=build;      opts=() ;;
    sanitize) dir=build-asan; opts=(-DCNC_SANITIZE=ON) ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}"
cmake --build "$dir" -j"$(nproc)"
# The soak (label "soak") runs for minutes; scripts/soak.sh runs it.
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 300 -LE soak
