#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what it holds and needs: the
# programs (stripped), their manual pages, the menu entry, icon, metainfo,
# changelog and licence, dependencies found from the binaries plus those
# loaded at run time, and no maintainer script (the package grants nothing by
# itself). lintian must find no error and no warning.
# Usage: test_package.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
build=$1 app_id=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check() { echo "ok: $*"; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/cnc-console_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no package: $(ls "$work")"
deb=${debs[0]}
check "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = cnc-console ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for need in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6charts6 \
            qt6-qpa-plugins fonts-liberation qt6-translations-l10n libqt6svg6; do
    grep -qxF "$need" <<<"$names" || fail "Depends lacks $need: $depends"
done
# Found from the binaries, so each library carries a version bound.
grep -qE "libqt6widgets6 \(>= [0-9.]+\)" <<<"$depends" || fail "no shlibdeps bound: $depends"
check "Depends: $depends"

dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb -I"
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -vxE '\./|\./control|\./md5sums' || true)
[ -z "$scripts" ] || fail "maintainer scripts in the package: $scripts"
check "no maintainer scripts"

dpkg-deb -c "$deb" | awk '{print $1 " " $6}' >"$work/contents"
for path in ./usr/bin/cnc-console ./usr/bin/cnc-sim; do
    grep -qE "^-rwxr-xr-x $path$" "$work/contents" || fail "$path missing or not a plain program"
done
for path in ./usr/share/applications/$app_id.desktop ./usr/share/metainfo/$app_id.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/$app_id.svg \
            ./usr/share/doc/cnc-console/copyright ./usr/share/doc/cnc-console/changelog.gz \
            ./usr/share/man/man1/cnc-console.1.gz ./usr/share/man/man1/cnc-sim.1.gz; do
    grep -qE "^-rw-r--r-- $path$" "$work/contents" || fail "$path missing"
done
! awk '{print $2}' "$work/contents" | grep -vE '^\./usr/' | grep -v '^\./$' || fail "files outside /usr"
! awk '{print $1}' "$work/contents" | grep -E '^...[sS]|^......[sS]' || fail "a set-id file"
check "contents"

dpkg-deb -x "$deb" "$work/root"
for program in cnc-console cnc-sim; do
    file -b "$work/root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
grep -qx 'Exec=sh -c "cd; exec /usr/bin/cnc-console"' \
    "$work/root/usr/share/applications/$app_id.desktop" || fail "the menu entry does not start /usr/bin/cnc-console"
desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
"$work/root/usr/bin/cnc-console" --version | grep -qx "cnc-console $version" ||
    fail "the packaged console does not run"
"$work/root/usr/bin/cnc-console" --language en --version | grep -q "NO WARRANTY" ||
    fail "the packaged console has no English"
check "programs stripped and running, in English on request, menu entry starts /usr/bin/cnc-console"

# The manual pages as man shows them: no warning from groff, and each names
# what a reader looks for.
for page in cnc-console cnc-sim; do
    file=$work/root/usr/share/man/man1/$page.1.gz
    MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.err" ||
        fail "man -l $page: $(cat "$work/$page.err")"
    [ ! -s "$work/$page.err" ] || fail "man -l $page warns: $(cat "$work/$page.err")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" "SEE ALSO"; do
        grep -qx "$section" "$work/$page.txt" || fail "$page(1) has no $section"
    done
done
for option in --help --version --list-ports --language --relay-address --capture --mqtt --fleet; do
    grep -qF -- "$option" "$work/cnc-console.txt" || fail "cnc-console(1) does not name $option"
done
grep -qF "cnc-console/ports" "$work/cnc-console.txt" || fail "cnc-console(1) does not name the port folder"
grep -qF "iconv -f cp1251" "$work/cnc-console.txt" || fail "cnc-console(1) does not say how to read log.txt"
for option in --ports-dir --name --period --flood --rate --flood-step --help --version; do
    grep -qF -- "$option" "$work/cnc-sim.txt" || fail "cnc-sim(1) does not name $option"
done
check "manual pages read by man -l without warnings"

zcat "$work/root/usr/share/doc/cnc-console/changelog.gz" | head -n1 |
    grep -qx "cnc-console ($version) unstable; urgency=medium" || fail "the changelog does not start with $version"
grep -qE '^Copyright: [0-9]{4}' "$work/root/usr/share/doc/cnc-console/copyright" ||
    fail "the copyright file has no notice"
# Each version the changelog names has its AppStream release with what it
# brought, newest first in both; the metainfo's comment names where this
# package puts the screenshots.
metainfo=$work/root/usr/share/metainfo/$app_id.metainfo.xml
zcat "$work/root/usr/share/doc/cnc-console/changelog.gz" |
    sed -n 's/^cnc-console (\([^)]*\)).*/\1/p' >"$work/changelog.versions"
grep -o '<release version="[^"]*"' "$metainfo" | sed 's/.*="\(.*\)"/\1/' >"$work/release.versions"
diff -u "$work/changelog.versions" "$work/release.versions" ||
    fail "the changelog's versions and the metainfo's releases differ"
sort -rV "$work/changelog.versions" | diff -q - "$work/changelog.versions" >/dev/null ||
    fail "the changelog is not newest first"
described=$(sed -n '/<releases>/,/<\/releases>/p' "$metainfo" | grep -c '<description>')
[ "$described" -eq "$(wc -l <"$work/release.versions")" ] || fail "a release without its description"
grep -q "/usr/share/cnc-console/screenshots" "$metainfo" && ! grep -q "/usr/local" "$metainfo" ||
    fail "the metainfo does not say the package's screenshots are in /usr/share"
check "changelog for $version, a release with its description for each version, copyright with its notice"

# What a Debian archive would say. Informational tags are shown, not failed on.
lintian --fail-on error,warning -I "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian"; }
sed 's/^/  lintian: /' "$work/lintian.log"
check "lintian: no error, no warning"
