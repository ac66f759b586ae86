#!/usr/bin/env bash
# Configures, builds and runs every test. Usage: scripts/test.sh [normal|sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh" test
kind=${1:-normal}
case "$kind" in
    normal)   preset=default ;;
    sanitize) preset=asan ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
# Presets in CMakePresets.json; the test preset leaves out the soak (label
# "soak", minutes long), which scripts/soak.sh runs.
cmake --preset "$preset"
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)"
