#!/usr/bin/env bash
# The English catalogue is complete and current: lupdate over the sources
# leaves it as it is (no text new, none gone) and finds every marked text in
# a context the program looks it up in; no entry is unfinished; and no
# translation keeps a Cyrillic letter.
# Usage: test_catalogue.sh LUPDATE SOURCE_LIST CATALOGUE LUPDATE_OPTION...
set -euo pipefail
lupdate=$1 list=$2 catalogue=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check() { echo "ok: $*"; }

copy=$work/$(basename "$catalogue")
cp "$catalogue" "$copy"
"$lupdate" "@$list" -ts "$copy" "$@" >"$work/lupdate.log" 2>&1 ||
    { cat "$work/lupdate.log"; fail "lupdate"; }
# A tr() that lupdate cannot place (outside a class it knows) lands in a
# context the program never asks.
if grep -iE "warning|lacks Q_OBJECT" "$work/lupdate.log"; then
    fail "lupdate could not place every text"
fi
diff -u "$catalogue" "$copy" ||
    fail "the catalogue is not current: cmake --build build --target update_translations"
check "every marked text is in the catalogue, and nothing else"

if grep -n 'type="unfinished"\|type="vanished"\|type="obsolete"' "$catalogue"; then
    fail "entries without their English"
fi
perl -CSD -0777 -ne '
    my $bad = 0;
    while (/<translation>(.*?)<\/translation>/sg) {
        my $t = $1;
        if ($t eq "" || $t =~ /\p{Cyrillic}/) { print STDERR "untranslated: $t\n"; $bad = 1; }
    }
    exit $bad;' "$catalogue" || fail "a translation is empty or keeps Cyrillic"
check "every entry translated"
