#!/usr/bin/env bash
# Every long option that a program's --help names is in its manual page, once
# under OPTIONS, and the page names none that --help does not: an option added
# to the command line's table (cli/CommandLine.cpp, the simulator's in
# sim/main.cpp) gets its entry in packaging/man/ too.
# Usage: test_man_options.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
fail=""
options() { grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u; }
for program in app/cnc-console sim/cnc-sim; do
    name=$(basename "$program")
    page=$source/packaging/man/$name.1
    help=$(QT_QPA_PLATFORM=offscreen "$build/$program" --help 2>&1 | options)
    # In roff a minus is written \-.
    man=$(sed 's/\\-/-/g' "$page" | options)
    missing=$(comm -23 <(echo "$help") <(echo "$man"))
    stale=$(comm -13 <(echo "$help") <(echo "$man"))
    for option in $missing; do
        echo "FAIL: $name --help names $option, but packaging/man/$name.1 does not: add its entry under OPTIONS (and SYNOPSIS)" >&2
        fail=1
    done
    # Each option has one entry under OPTIONS: a line of its own that starts
    # with it (as .B, .BI or .BR writes it).
    twice=$(sed 's/\\-/-/g' "$page" | sed -n '/^\.SH OPTIONS/,/^\.SH /p' |
        grep -oE '^\.B[IR]? +--[a-z][a-z0-9-]*[a-z0-9]' | awk '{print $2}' | sort | uniq -d)
    for option in $twice; do
        echo "FAIL: packaging/man/$name.1 has two entries for $option under OPTIONS" >&2
        fail=1
    done
    for option in $stale; do
        echo "FAIL: packaging/man/$name.1 names $option, which $name --help does not" >&2
        fail=1
    done
    echo "ok: $name: $(echo "$help" | wc -l) options in --help and in $name(1)"
done
[ -z "$fail" ]
