#!/usr/bin/env bash
# Builds and runs the soak: cnc-sim floods a million report lines, then paces
# its lines for over two minutes, into the real window; memory must stay flat.
# It takes about three minutes. Usage: scripts/soak.sh
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh" test
cmake --preset default
cmake --build --preset default -j"$(nproc)"
ctest --test-dir build --output-on-failure --verbose -L soak
