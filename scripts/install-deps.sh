#!/usr/bin/env bash
# Installs the Debian packages for one or more sets and does nothing when they
# are all present. Before it calls apt-get it says which packages it will
# install and for which set.
# Usage: scripts/install-deps.sh [--dry-run] [--list] [run|package|test...]
#   run      build and run the console and the simulator (scripts/run.sh)
#   package  run, plus what builds the Debian package (scripts/package.sh)
#   test     everything the tests, benchmarks and fuzzing need (the default)
#   --list     print the packages of the sets, one a line, and install nothing
#   --dry-run  say what would be installed, and install nothing
set -euo pipefail

run_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-charts-dev libqt6opengl6-dev
    qt6-l10n-tools qt6-tools-dev libmosquitto-dev libssl-dev
    fonts-liberation qt6-translations-l10n libqt6svg6
)
package_packages=(dpkg-dev file)
test_packages=(
    clang clang-format
    fonts-dejavu-core
    iproute2 util-linux
    desktop-file-utils appstream lintian devscripts man-db
    git python3 xvfb x11-utils xdotool socat
    mosquitto mosquitto-clients openssl python3-jinja2
    dbus-daemon dbus-bin dunst
)

list="" dry_run="" sets=()
for arg in "$@"; do
    case "$arg" in
        --list) list=1 ;;
        --dry-run) dry_run=1 ;;
        run|package|test) sets+=("$arg") ;;
        *) echo "usage: $0 [--dry-run] [--list] [run|package|test...]" >&2; exit 2 ;;
    esac
done
[ ${#sets[@]} -gt 0 ] || sets=(test)

wanted=()
for set in "${sets[@]}"; do
    case "$set" in
        run) wanted+=("${run_packages[@]}") ;;
        package) wanted+=("${run_packages[@]}" "${package_packages[@]}") ;;
        test) wanted+=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
    esac
done
mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++')

if [ -n "$list" ]; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=""

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "install-deps (${sets[*]}): will install ${#missing[@]} Debian package(s) and what they depend on:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    [ -z "$dry_run" ] || return 0
    [ -n "$sudo" ] && echo "install-deps: through sudo apt-get" >&2
    [ -n "$updated" ] || { $sudo apt-get update -qq; updated=1; }
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${wanted[@]}"
case " ${sets[*]} " in
    *" test "*)
        # The sanitizer and fuzzer runtime must match the clang that is installed.
        if command -v clang >/dev/null; then
            clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
            install_missing "libclang-rt-${clang_major}-dev"
        fi
        ;;
esac
