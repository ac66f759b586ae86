#!/usr/bin/env python3
"""A broker that answers CONNECT and then sends what no client asked for.

Usage: rogue_broker.py MODE [CERT KEY]
MODE: "stream"  PINGRESPs (d0 00) as fast as the connection takes them,
                right after the CONNACK;
      "twice"   two PINGRESPs for every PINGREQ of the client's.
With CERT and KEY it speaks TLS. It listens on a free port of 127.0.0.1,
prints the port, and serves one connection after another until killed;
each connection's count of bytes sent goes to standard error when it ends.
"""
import socket
import ssl
import sys

CONNACK = b"\x20\x02\x00\x00"
PINGRESP = b"\xd0\x00"


def first_packet(buffer):
    """(type, length with its header) of the first whole packet, or None."""
    length, multiplier = 0, 1
    for i in range(1, min(len(buffer), 5)):
        length += (buffer[i] & 0x7F) * multiplier
        multiplier *= 128
        if not buffer[i] & 0x80:
            total = i + 1 + length
            return (buffer[0] >> 4, total) if len(buffer) >= total else None
    return None


def packets(conn):
    """The client's packets' types, each once it has come whole."""
    buffer = b""
    while True:
        packet = first_packet(buffer)
        if packet:
            buffer = buffer[packet[1]:]
            yield packet[0]
            continue
        data = conn.recv(65536)
        if not data:
            return
        buffer += data


def serve(conn, mode):
    sent = 0
    try:
        for kind in packets(conn):
            if kind == 1:  # CONNECT
                conn.sendall(CONNACK)
                sent += len(CONNACK)
                if mode == "stream":
                    chunk = PINGRESP * 32768
                    while True:
                        conn.sendall(chunk)
                        sent += len(chunk)
            elif kind == 12 and mode == "twice":  # PINGREQ
                conn.sendall(PINGRESP * 2)
                sent += 4
    except (OSError, ssl.SSLError):
        pass
    finally:
        print(f"sent {sent} bytes", file=sys.stderr, flush=True)
        conn.close()


def main():
    mode = sys.argv[1]
    context = None
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        if context:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        serve(conn, mode)


if __name__ == "__main__":
    main()
