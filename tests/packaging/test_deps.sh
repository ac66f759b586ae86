#!/usr/bin/env bash
# The two sets of scripts/install-deps.sh: running needs only the build tools,
# Qt and the fonts; the test tools (clang, Xvfb, the broker, lintian) come
# with the test set alone. A build tree configured without the tests looks
# for none of those tools.
# Usage: test_deps.sh SOURCE_DIR
set -euo pipefail
source=$1
deps=$source/scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check() { echo "ok: $*"; }

"$deps" --list run >"$work/run"
"$deps" --list test >"$work/test"
for need in cmake qt6-base-dev qt6-charts-dev libmosquitto-dev fonts-liberation; do
    grep -qxF "$need" "$work/run" || fail "the run set lacks $need"
done
for test_only in clang xvfb xdotool mosquitto lintian devscripts appstream desktop-file-utils; do
    ! grep -qxF "$test_only" "$work/run" || fail "the run set installs the test tool $test_only"
    grep -qxF "$test_only" "$work/test" || fail "the test set lacks $test_only"
done
missing=$(grep -vxFf "$work/test" "$work/run" || true)
[ -z "$missing" ] || fail "the test set lacks run packages: $missing"
check "run: $(wc -l <"$work/run") packages, test: $(wc -l <"$work/test")"

# Everything is installed here, so neither set has anything to say.
"$deps" --dry-run run >"$work/out" 2>&1 || fail "--dry-run run: $(cat "$work/out")"
[ ! -s "$work/out" ] || fail "--dry-run run on a complete machine: $(cat "$work/out")"
status=0
"$deps" everything >/dev/null 2>"$work/err" || status=$?
[ "$status" = 2 ] && grep -q usage "$work/err" || fail "an unknown set: status $status"
check "dry run silent when complete, unknown set refused"

# On a bare machine (a dpkg-query that knows no package) the run set says
# what it will install, and only the run set, before any apt-get.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho "apt-get called" >&2\nexit 1\n' >"$work/bin/apt-get"
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get"
PATH=$work/bin:$PATH "$deps" --dry-run run >"$work/out" 2>&1 || fail "--dry-run on a bare machine: $(cat "$work/out")"
grep -q "^install-deps (run): will install $(wc -l <"$work/run") Debian package(s)" "$work/out" ||
    fail "no word of what it installs: $(cat "$work/out")"
grep -qx "  qt6-base-dev" "$work/out" || fail "the list lacks qt6-base-dev: $(cat "$work/out")"
! grep -qE "^  (clang|xvfb|lintian)$|apt-get called" "$work/out" || fail "more than the run set: $(cat "$work/out")"
check "on a bare machine the run set lists its packages first"

cmake -S "$source" -B "$work/build" -G Ninja -DCNC_TESTS=OFF >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "configuring without the tests"; }
! grep -E '^(MOSQUITTO_BROKER|MOSQUITTO_PASSWD|MOSQUITTO_SUB|OPENSSL_TOOL)' "$work/build/CMakeCache.txt" ||
    fail "configuring without the tests looks for test tools"
ninja -C "$work/build" -t targets all >"$work/targets"
grep -qE '^app/cnc-console: ' "$work/targets" || fail "no cnc-console target"
! grep -qE '^tests/' "$work/targets" || fail "test targets without the tests"
check "configured without the tests: the two programs, no test tool looked for"
