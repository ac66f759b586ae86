#!/usr/bin/env bash
# Builds the console and its Debian package in a build tree of its own, so
# that the tree of scripts/run.sh and of the tests is left as it is:
# build-package/cnc-console_VERSION_ARCH.deb.
# Install it with: sudo apt install ./build-package/cnc-console_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh" package
tree=build-package
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCNC_TESTS=OFF >/dev/null
# Everything the package installs: the programs, and the manual pages and the
# changelog, which are compressed by a target of their own.
cmake --build "$tree" -j"$(nproc)"
cpack --config "$tree/CPackConfig.cmake" -G DEB -B "$tree"
