#!/usr/bin/env python3
"""HTTP(S) peer for the transfer tests, on 127.0.0.1.

    httppeer.py [--port N] [--cert PEM --key PEM [--client-ca PEM]]

Prints "PORT <n>" once it listens (port 0 takes a free one). With --cert the
peer speaks TLS; with --client-ca it also asks for a client certificate
signed by that authority and refuses the handshake without one (TLS 1.2).

Paths:
  /body/N       N bytes ("0123456789" repeated), text/plain
  /echo         a text report of the request: its version, each header as
                "h <name>: <value>", then "body <length>" and the body
  /status/N     an empty answer with status N (401 asks for Basic login,
                with the body "login needed")
  /twice        two "X-Twice" headers ("one", "two")
  /stream/N     N bytes in 64 KB writes, application/octet-stream
  /doc.xml      a small XML document, application/xml
"""
import argparse
import http.server
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def _send(self, status, body, ctype="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def handle_any(self):
        path = self.path
        if path.startswith("/body/"):
            n = int(path[6:])
            data = (b"0123456789" * (n // 10 + 1))[:n]
            return self._send(200, data)
        if path == "/echo":
            body = self._body()
            lines = ["method %s" % self.command, "version %s" % self.request_version]
            for k, v in self.headers.items():
                lines.append("h %s: %s" % (k, v))
            lines.append("body %d" % len(body))
            return self._send(200, ("\n".join(lines) + "\n").encode("utf-8") + body)
        if path.startswith("/status/"):
            n = int(path[8:])
            if n == 401:
                return self._send(n, b"login needed", extra=[("WWW-Authenticate", 'Basic realm="peer"')])
            return self._send(n, b"")
        if path == "/doc.xml":
            return self._send(200, b'<?xml version="1.0"?><doc>peer</doc>', ctype="application/xml")
        if path == "/twice":
            return self._send(200, b"ok", extra=[("X-Twice", "one"), ("X-Twice", "two")])
        if path.startswith("/stream/"):
            n = int(path[8:])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            chunk = b"x" * 65536
            while n > 0:
                k = min(n, len(chunk))
                self.wfile.write(chunk[:k])
                n -= k
            return None
        return self._send(404, b"no such path")

    do_GET = do_POST = do_PUT = handle_any


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--client-ca")
    a = p.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), Handler)
    server.daemon_threads = True
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        if a.client_ca:
            ctx.verify_mode = ssl.CERT_REQUIRED
            # TLS 1.2 refuses a missing certificate inside the handshake, so
            # the client always sees the refusal (not a reset connection).
            ctx.maximum_version = ssl.TLSVersion.TLSv1_2
            ctx.load_verify_locations(a.client_ca)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
