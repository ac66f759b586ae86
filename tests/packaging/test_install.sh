#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR), validates the menu entry,
# the icon and the AppStream file, runs the installed console's command-line
# options, and starts it as the menu would: offscreen, then on a display in
# memory (Xvfb), where its main window must come up with the menu entry's
# window class, working in the home folder.
# Usage: test_install.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
build=$1 app_id=$2 version=$3
prefix=/usr
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check() { echo "ok: $*"; }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install"; }
root=$stage$prefix
desktop=$root/share/applications/$app_id.desktop
metainfo=$root/share/metainfo/$app_id.metainfo.xml
icon=$root/share/icons/hicolor/scalable/apps/$app_id.svg
for f in "$root/bin/cnc-console" "$root/bin/cnc-sim"; do
    [ -x "$f" ] || fail "$f is not installed as a program"
done
for f in "$desktop" "$metainfo" "$icon" "$root/share/doc/cnc-console/LICENSE" \
         "$root/share/doc/cnc-console/changelog.gz" \
         "$root/share/doc/cnc-console/docs/operator.md" \
         "$root/share/man/man1/cnc-console.1.gz" "$root/share/man/man1/cnc-sim.1.gz"; do
    [ -f "$f" ] || fail "$f is not installed"
done
# Nothing lands outside the prefix.
outside=$(cd "$stage" && find . -mindepth 1 -maxdepth 1 ! -name "${prefix#/}")
[ -z "$outside" ] || fail "installed outside $prefix: $outside"
check "files under $prefix"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" >"$work/as.log" || { cat "$work/as.log"; fail "appstreamcli"; }
[ "$(file -b --mime-type "$icon")" = image/svg+xml ] || fail "the icon is not an SVG"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Icon)" = "$app_id" ] || fail "Icon= does not name the installed icon"
[ "$(entry TryExec)" = "$prefix/bin/cnc-console" ] || fail "TryExec= is $(entry TryExec)"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch the desktop entry"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    fail "the metainfo names no licence"
check "desktop entry, icon and metainfo valid"

# What a software centre shows: a display requirement on the longest edge, no
# keyword the console does not take (it speaks no G-code), the Russian
# keywords marked as Russian, and the screenshots the package ships, their
# sizes as stated.
grep -q '<display_length compare="ge" side="longest">' "$metainfo" ||
    fail "the display requirement is not on the longest edge"
! grep -qi 'g-code' "$metainfo" "$desktop" || fail "a G-code keyword"
grep -q '^Keywords\[ru\]=.*ЧПУ' "$desktop" || fail "no Keywords[ru] in the menu entry"
! grep -q '^Keywords=.*[А-Яа-я]' "$desktop" || fail "Russian words in the untranslated Keywords"
grep -q '<keyword xml:lang="ru">ЧПУ</keyword>' "$metainfo" || fail "no Russian keywords in the metainfo"
shots=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/\([^/<]*\)</image>.*|\1 \2 \3|p' "$metainfo")
[ "$(wc -l <<<"$shots")" -ge 2 ] || fail "fewer than two screenshots: $shots"
while read -r width height name; do
    png=$root/share/cnc-console/screenshots/$name
    [ -f "$png" ] || fail "screenshot $name is not installed"
    size=$(file -b "$png" | sed -n 's/.*PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1 \2/p')
    [ "$size" = "$width $height" ] || fail "$name is $size, the metainfo says $width $height"
done <<<"$shots"
check "metainfo: longest edge, keywords, $(wc -l <<<"$shots") screenshots shipped"

# Command-line rows: arguments (split at spaces), expected status, a text
# stdout holds, a text stderr holds ("" : stdout must be empty). The English
# rows find the catalogue compiled into the installed program. No display is set: the options that
# only print need none.
console=$root/bin/cnc-console
home=$work/home
mkdir -p "$home"
export HOME=$home XDG_CONFIG_HOME=$home/.config
"$root/bin/cnc-sim" --period 0 >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
grep -q "COM4 -> /dev/pts/" "$work/sim.out" || fail "cnc-sim did not link COM4: $(cat "$work/sim.out")"
pty=$(sed -n 's/.*COM4 -> //p' "$work/sim.out")
rows=(
    "--version|0|cnc-console $version|"
    "-v|0|GPL-3.0-or-later|"
    "--help|0|--list-ports|"
    "-h|0|--version|"
    "--list-ports|0|COM4  $pty (ссылка)|"
    "--list-ports|0|COM5  /dev/ttyUSB0|"
    "--no-such-option|2||«--no-such-option»"
    "stray-argument|2||«stray-argument»"
    "--language en --help|0|show this help and exit|"
    "--language=en --list-ports|0|COM4  $pty (link)|"
    "--language en --no-such-option|2||unknown option '--no-such-option'"
    "--language de|2||«de»"
    "--capture /nonexistent-folder/traffic.txt|2||«/nonexistent-folder/traffic.txt»"
    "--language en --capture /|2||cannot open the traffic record '/'"
)
for row in "${rows[@]}"; do
    IFS='|' read -r arg want_status want_out want_err <<<"$row"
    read -ra args <<<"$arg"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$console" "${args[@]}" >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" = "$want_status" ] || fail "$arg: status $status, not $want_status"
    if [ -n "$want_out" ]; then
        grep -qF -- "$want_out" "$work/out" || fail "$arg: stdout lacks '$want_out': $(cat "$work/out")"
    else
        [ ! -s "$work/out" ] || fail "$arg: stdout not empty"
    fi
    if [ -n "$want_err" ]; then
        grep -qF -- "$want_err" "$work/err" || fail "$arg: stderr lacks '$want_err'"
    fi
    check "cnc-console $arg -> $status"
done

# The simulator's own options: help on stdout with status 0, as every program.
sim_rows=(
    "--help|0|usage: cnc-sim"
    "-h|0|--flood-step SECONDS"
    "--version|0|cnc-sim $version"
    "--no-such-option x|2|"
    "--period|2|"
)
for row in "${sim_rows[@]}"; do
    IFS='|' read -r arg want_status want_out <<<"$row"
    read -ra args <<<"$arg"
    status=0
    "$root/bin/cnc-sim" "${args[@]}" >"$work/out" 2>"$work/err" </dev/null || status=$?
    [ "$status" = "$want_status" ] || fail "cnc-sim $arg: status $status, not $want_status"
    if [ -n "$want_out" ]; then
        grep -qF -- "$want_out" "$work/out" || fail "cnc-sim $arg: stdout lacks '$want_out'"
        [ ! -s "$work/err" ] || fail "cnc-sim $arg: stderr not empty"
        LC_ALL=C.UTF-8 awk 'length($0) > 79 { exit 1 }' "$work/out" || fail "cnc-sim $arg: a line over 79"
    else
        [ ! -s "$work/out" ] || fail "cnc-sim $arg: stdout not empty"
        grep -q "usage: cnc-sim" "$work/err" || fail "cnc-sim $arg: no usage on stderr"
    fi
    check "cnc-sim $arg -> $status"
done
for language in ru en; do
    "$console" --language $language --help >"$work/out"
    widest=$(LC_ALL=C.UTF-8 wc -L <"$work/out")
    [ "$widest" -le 79 ] || fail "--language $language --help: a line of $widest columns"
done
check "--help in both languages fits 79 columns"

env -u DISPLAY "$console" --list-ports | grep -qE "^  COM4 +$pty \(ссылка\) +есть$" ||
    fail "--list-ports does not show the simulator's COM4 as present"
check "--list-ports shows the simulator's link"

# Offscreen: the console starts and keeps running until told to stop.
cwd=$work/cwd
mkdir -p "$cwd"
(cd "$cwd" && QT_QPA_PLATFORM=offscreen exec "$console" >"$work/offscreen.log" 2>&1) &
pid=$!
pids+=($pid)
sleep 2
kill -0 "$pid" 2>/dev/null || { cat "$work/offscreen.log"; fail "the console ended offscreen"; }
kill "$pid"
[ -z "$(ls -A "$cwd")" ] || fail "the console stored files at start-up: $(ls -A "$cwd")"
check "starts offscreen and stores nothing"

# As the menu starts it, on a display in memory: the main window comes up, its
# window class is the menu entry's, and it works in the home folder.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=:$(head -n1 "$work/display")
# The entry names the final path; here that path lies under the staging folder.
command=$(entry Exec)
command=${command//$prefix\/bin\//$root\/bin\/}
(cd "$cwd" && export QT_QPA_PLATFORM=xcb XDG_DATA_DIRS=$root/share:/usr/share && eval "exec $command" >"$work/x11.log" 2>&1) &
pid=$!
pids+=($pid)
caption="DAZ-2O/3R/4E Dererero-2016"
window=""
for _ in $(seq 200); do
    window=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$caption\"" | awk '{print $1}' | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
[ -n "$window" ] || { cat "$work/x11.log"; fail "no main window \"$caption\" on the display"; }
# The window is in the tree as soon as it is made; it is shown a moment later.
shown=""
for _ in $(seq 200); do
    xwininfo -id "$window" 2>/dev/null | grep -q "Map State: IsViewable" && { shown=yes; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
[ -n "$shown" ] || fail "the main window is not shown"
xprop -id "$window" WM_CLASS | grep -qF "\"$(entry StartupWMClass)\"" ||
    fail "WM_CLASS $(xprop -id "$window" WM_CLASS) does not match StartupWMClass"
# The window's own icon, from the menu entry's icon name (the theme under the
# staging folder has it); it may be set a moment after the window is shown.
icon_set=""
for _ in $(seq 200); do
    xprop -id "$window" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (' && { icon_set=yes; break; }
    sleep 0.05
done
[ -n "$icon_set" ] || fail "the main window has no icon"
[ "$(readlink "/proc/$pid/cwd")" = "$home" ] || fail "started from the menu, it works in $(readlink "/proc/$pid/cwd")"
kill "$pid"
check "main window shown on a display with its icon, window class matches, works in the home folder"
