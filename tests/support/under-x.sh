# Shell steps shared by the tests that drive the real console under a private
# X server: a work folder cleaned on exit with the processes started in it,
# bounded waits, and the console's window. Sourced, not run.

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Waits up to $1 tenths of a second for the command that follows.
wait_for() {
    local tenths=$1; shift
    for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
    return 1
}

# Starts Xvfb and points DISPLAY at it. The server picks a free display
# itself: tests run side by side, and a display number of our choosing could
# be another's.
start_xvfb() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    exec 3>&-
    wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
    export DISPLAY=:$(head -n 1 "$work/display")
}

# Waits for an X server at DISPLAY to answer.
wait_for_x() {
    wait_for 50 xdotool getmouselocation >/dev/null 2>&1 || fail "no X server"
}

# The console's main window, once it shows; sets `window`.
find_console_window() {
    window=$(timeout 20 xdotool search --sync --onlyvisible --name 'Dererero' | head -n 1)
    [ -n "$window" ] || fail "no window"
}
