#!/usr/bin/env bash
# Builds the console and its Debian package: build/package/cnc-console_VERSION_ARCH.deb.
# Install it with: sudo apt install ./build/package/cnc-console_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh" package
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCNC_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target cnc-console cnc-sim
cpack --config build/CPackConfig.cmake -G DEB -B build/package
