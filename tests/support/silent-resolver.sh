# A name server that takes every query and answers none, with the resolver
# told to wait 30 s five times, in private mount and network namespaces (as
# root, or as an ordinary user through a user namespace), so that the
# resolver set up is nobody else's. Sourced first thing by a test script,
# which it runs again inside the namespaces; then after under-x.sh, by
# calling start_silent_resolver. The names asked go one a line into
# $work/dns.log, after a first line "ready".

if [ "${CNC_IN_NAMESPACE:-}" != 1 ]; then
    namespaces=(-m -n)
    [ "$(id -u)" -eq 0 ] || namespaces=(-r -m -n)
    exec env CNC_IN_NAMESPACE=1 unshare "${namespaces[@]}" "$0" "$@"
fi

start_silent_resolver() {
    ip link set lo up
    python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
print("ready", flush=True)
while True:
    query = s.recv(4096)
    labels, i = [], 12
    while i < len(query) and query[i]:
        labels.append(query[i + 1:i + 1 + query[i]].decode("ascii", "replace"))
        i += 1 + query[i]
    print(".".join(labels), flush=True)
' >"$work/dns.log" &
    pids+=($!)
    wait_for 50 grep -q ready "$work/dns.log" || fail "no name server"
    printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:5\n' >"$work/resolv.conf"
    mount --bind "$work/resolv.conf" /etc/resolv.conf
}
