#!/bin/sh
# Runs a test in a private network namespace with only loopback up, so tests
# that listen on the relay's fixed ports never meet another program (or a
# parallel test) holding them. Root makes the namespace itself; an ordinary
# user gets one inside a user namespace that maps them to root, where ports
# below 1024 are open to them too. Where neither is allowed, runs it as is.
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
if unshare -rn true 2>/dev/null; then
    exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
