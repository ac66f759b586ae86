#!/usr/bin/env bash
# The packaging page's command as a user runs it: scripts/package.sh in a
# fresh clone of the sources, after scripts/run.sh has configured its own
# tree there (run.sh itself starts the windows, so only its configure step is
# taken). The .deb must come out, with the version and the compressed pages.
# Slow (it builds the programs once more): labelled "clone".
# Usage: test_package_script.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check() { echo "ok: $*"; }

git clone --quiet --no-hardlinks "$source" "$work/clone" || fail "git clone $source"
cd "$work/clone"
# What scripts/run.sh leaves: the default preset's tree, without the tests.
cmake --preset default -DCNC_TESTS=OFF >"$work/run-configure.log" 2>&1 ||
    { cat "$work/run-configure.log"; fail "the run script's configure step"; }
scripts/package.sh >"$work/package.log" 2>&1 || { tail -n 40 "$work/package.log"; fail "scripts/package.sh"; }
debs=(build-package/cnc-console_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no package in build-package: $(ls build-package)"
check "scripts/package.sh in a fresh clone built $(basename "${debs[0]}")"
dpkg-deb -c "${debs[0]}" >"$work/contents"
for path in ./usr/bin/cnc-console ./usr/bin/cnc-sim ./usr/share/man/man1/cnc-console.1.gz \
            ./usr/share/man/man1/cnc-sim.1.gz ./usr/share/doc/cnc-console/changelog.gz; do
    grep -qF " $path" "$work/contents" || fail "the package lacks $path"
done
[ -f build/CMakeCache.txt ] && grep -q "CNC_TESTS:BOOL=OFF" build/CMakeCache.txt ||
    fail "the run script's tree was changed"
check "programs, manual pages and changelog in the package; the run script's tree untouched"
