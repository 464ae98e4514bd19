#!/usr/bin/env python3
"""FTP peer for the transfer tests: serves ROOT to one user on 127.0.0.1.

    ftppeer.py --root DIR --user NAME --password TEXT [--port N]

Prints "PORT <n>" once it listens (port 0 takes a free one) and serves until
it is stopped. Runs unprivileged or as root alike (no privileges are dropped
or needed).
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--port", type=int, default=0)
    a = p.parse_args()
    logging.basicConfig(level=logging.WARNING)
    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = auth
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", a.port), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    sys.exit(main())
