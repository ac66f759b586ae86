#!/bin/sh
# Runs a test in a private network namespace with only loopback up, so tests
# that listen on the relay's fixed ports never meet another program (or a
# parallel test) holding them. Where namespaces are not allowed, runs it as is.
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
