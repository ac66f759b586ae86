#!/usr/bin/env python3
"""A TLS server that tells the server name (SNI) a client sent.

Usage: tls_name_probe.py CERT KEY HOST. Listens on the first address HOST
resolves to (as a client asking for HOST would try it first), prints its port,
takes one connection, and prints "server name: NAME" (empty when none came).
"""
import socket
import ssl
import sys

cert, key, host = sys.argv[1:4]
names = []
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
context.sni_callback = lambda tls, name, ctx: names.append(name or "")
family, kind, _, _, address = socket.getaddrinfo(host, 0, type=socket.SOCK_STREAM)[0]
server = socket.socket(family, kind)
server.bind(address)
server.listen(1)
print(server.getsockname()[1], flush=True)
connection, _ = server.accept()
connection.settimeout(10)
try:
    with context.wrap_socket(connection, server_side=True):
        pass
except (ssl.SSLError, OSError):
    pass
print("server name:", names[0] if names else "", flush=True)
