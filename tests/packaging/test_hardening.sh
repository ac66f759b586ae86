#!/usr/bin/env bash
# The programs carry Debian's hardening: position independent, a stack
# protector, relocations read-only and bound at start, and (in an optimised
# build without the sanitizers) the checked libc calls of _FORTIFY_SOURCE.
# hardening-check (devscripts) reads the binaries as lintian does.
# Usage: test_hardening.sh BUILD_DIR FORTIFY(yes|no)
set -euo pipefail
build=$1 fortify=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for program in app/cnc-console sim/cnc-sim; do
    binary=$build/$program
    report=$(hardening-check "$binary" || true)
    echo "$report"
    for line in "Position Independent Executable: yes" "Stack protected: yes" \
                "Read-only relocations: yes" "Immediate binding: yes"; do
        grep -qF "$line" <<<"$report" || fail "$program: not '$line'"
    done
    if [ "$fortify" = yes ]; then
        grep -qF "Fortify Source functions: yes" <<<"$report" || fail "$program: not fortified"
    fi
    readelf -d "$binary" | grep -qE 'FLAGS.*BIND_NOW' || fail "$program: no BIND_NOW in its dynamic section"
    readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program: no RELRO segment"
done
note=""
[ "$fortify" = yes ] || note=" (this build has no FORTIFY)"
echo "ok: both programs hardened$note"
