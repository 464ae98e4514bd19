#!/usr/bin/env python3
"""SMTP peer for the mail tests: stores every accepted message in a Maildir.

    smtppeer.py --maildir DIR [--refuse ADDRESS ...] [--host ADDRESS] [--port N]

Listens on 127.0.0.1 or the address given (port 0 takes a free one), prints "PORT <n>" once it
listens and serves until it is stopped. A recipient given with --refuse is
answered 550 at RCPT time, so a message to it is never accepted.
"""
import argparse
import asyncio
import signal

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox


class Peer(Mailbox):
    def __init__(self, maildir, refused):
        super().__init__(maildir)
        self.refused = {r.lower() for r in refused}

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--maildir", required=True)
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    a = p.parse_args()
    controller = Controller(Peer(a.maildir, a.refuse), hostname=a.host, port=a.port)
    if a.port == 0:
        # The controller needs a number: take a free one from the system.
        import socket
        s = socket.socket()
        s.bind((a.host, 0))
        controller.port = s.getsockname()[1]
        s.close()
    controller.start()
    print("PORT %d" % controller.port, flush=True)
    loop = asyncio.new_event_loop()
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, lambda: stop.done() or stop.set_result(None))
    loop.run_until_complete(stop)
    controller.stop()


if __name__ == "__main__":
    main()
