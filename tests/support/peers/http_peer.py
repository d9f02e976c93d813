#!/usr/bin/env python3
"""Loopback HTTP(S) peer for the network tests (standard library only).

Usage: http_peer.py --routes ROUTES.json --log LOG.jsonl [--tls DIR]

Listens on 127.0.0.1 port 0 and prints "PORT <n>" once it accepts connections. It stops when its
standard input closes, so a test process that dies takes its peer with it.

ROUTES.json maps a request target to a response or a list of responses; the n-th request to that
target gets the n-th entry (the last one repeats). The full target (with its query) is looked up
first, then the path alone, then "*". Without a match the answer is 404. A response may hold:
  status       number (default 200)
  reason       reason phrase (default the standard phrase; "" sends a status line without one)
  status_line  the whole status line, sent as given (overrides status and reason)
  headers      list of [name, value] pairs, sent as given and in that order
  body         text (UTF-8), or body_b64 for bytes
  port_in_body true: "{port}" in the body is the peer's own port (a page or script that names the peer)
  gzip         true: the body is sent gzip-compressed (the route sets Content-Encoding itself)
  delay        seconds to wait before answering
  stall        seconds to wait after the headers and the first stall_bytes bytes of the body
  stall_bytes  bytes sent before the stall (default 0)
  trickle      [n, seconds]: the body goes out n bytes at a time with that pause before each piece
  endless      n: after the headers, n bytes at a time for as long as the client reads (no
               Content-Length); LOG.sent holds the count of such bytes sent so far, over all answers
  close        true: close the connection after this answer
Content-Length is added unless the route sets it or the answer is endless.

LOG.jsonl gets one JSON object per request, written before the answer:
  {"t": <ms on the monotonic clock>, "conn": <connection number from 1>, "lines": [request line,
   header lines exactly as received], "body_b64": <the body a Content-Length announced, base64>}
A request body is read by its Content-Length (none without one), so that a connection kept alive
after a POST goes on at the next request.

With --tls DIR the peer speaks HTTPS with a self-signed certificate for 127.0.0.1 and localhost that
openssl makes in DIR (DIR/cert.pem is the certificate a client may trust, DIR/key.pem its key).
"""

import argparse
import base64
import gzip
import http
import itertools
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time

# The peer runs from the source tree, which must not gather compiled modules.
sys.dont_write_bytecode = True
from peer_certificate import make_certificate  # noqa: E402

_connection_numbers = itertools.count(1)
_log_lock = threading.Lock()
_route_lock = threading.Lock()
_route_hits = {}
_endless_sent = 0


def _log_request(path, conn, lines, body):
    entry = {"t": time.monotonic() * 1000.0, "conn": conn, "lines": lines,
             "body_b64": base64.b64encode(body).decode("ascii")}
    with _log_lock:
        with open(path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")
            log.flush()


def _note_endless(path, count):
    global _endless_sent
    with _log_lock:
        _endless_sent += count
        # Replaced whole, so that a reader never finds it half written.
        with open(path + ".sent.new", "w", encoding="utf-8") as sent:
            sent.write("%d\n" % _endless_sent)
        os.replace(path + ".sent.new", path + ".sent")


def _pick_response(routes, target):
    path = target.split("?", 1)[0]
    for key in (target, path, "*"):
        if key in routes:
            entry = routes[key]
            if not isinstance(entry, list):
                return entry
            with _route_lock:
                hit = _route_hits.get(key, 0)
                _route_hits[key] = hit + 1
            return entry[min(hit, len(entry) - 1)]
    return {"status": 404}


def _body_of(response):
    if "body_b64" in response:
        body = base64.b64decode(response["body_b64"])
    else:
        body = response.get("body", "").encode("utf-8")
    if response.get("gzip"):
        body = gzip.compress(body)
    return body


def _status_line(response):
    if "status_line" in response:
        return response["status_line"]
    status = int(response.get("status", 200))
    if "reason" in response:
        reason = response["reason"]
    else:
        try:
            reason = http.HTTPStatus(status).phrase
        except ValueError:
            reason = ""
    return "HTTP/1.1 %d %s" % (status, reason) if reason else "HTTP/1.1 %d" % status


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        conn = next(_connection_numbers)
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while True:
            request_line = self.rfile.readline(65537)
            if not request_line:
                return
            lines = [request_line.decode("latin-1").rstrip("\r\n")]
            while True:
                line = self.rfile.readline(65537)
                if not line or line in (b"\r\n", b"\n"):
                    break
                lines.append(line.decode("latin-1").rstrip("\r\n"))
            length = 0
            for line in lines[1:]:
                name, _, value = line.partition(":")
                if name.strip().lower() == "content-length":
                    try:
                        length = int(value.strip())
                    except ValueError:
                        length = 0
            body = self.rfile.read(length) if length > 0 else b""
            _log_request(self.server.log_path, conn, lines, body)

            parts = lines[0].split(" ")
            verb = parts[0] if parts else ""
            target = parts[1] if len(parts) > 1 else "/"
            response = _pick_response(self.server.routes, target)
            if response.get("delay"):
                time.sleep(float(response["delay"]))

            body = _body_of(response)
            if response.get("port_in_body"):
                body = body.replace(b"{port}", str(self.server.server_address[1]).encode("ascii"))
            headers = [(str(n), str(v)) for n, v in response.get("headers", [])]
            if "endless" not in response and not any(n.lower() == "content-length" for n, _ in headers):
                headers.append(("Content-Length", str(len(body))))
            wants_close = response.get("close") or any(
                l.lower().replace(" ", "") == "connection:close" for l in lines[1:])
            if wants_close:
                headers.append(("Connection", "close"))
            head = _status_line(response) + "\r\n" + "".join(
                "%s: %s\r\n" % (n, v) for n, v in headers) + "\r\n"
            try:
                if verb == "HEAD":
                    body = b""
                if "stall" in response and verb != "HEAD":
                    first = int(response.get("stall_bytes", 0))
                    self.wfile.write(head.encode("latin-1") + body[:first])
                    self.wfile.flush()
                    time.sleep(float(response["stall"]))
                    self.wfile.write(body[first:])
                elif "endless" in response and verb != "HEAD":
                    piece = b"x" * int(response["endless"])
                    self.wfile.write(head.encode("latin-1"))
                    while True:
                        self.wfile.write(piece)
                        _note_endless(self.server.log_path, len(piece))
                elif "trickle" in response and verb != "HEAD":
                    size, pause = int(response["trickle"][0]), float(response["trickle"][1])
                    self.wfile.write(head.encode("latin-1"))
                    for i in range(0, len(body), size):
                        self.wfile.flush()
                        time.sleep(pause)
                        self.wfile.write(body[i:i + size])
                else:
                    # One write: a head and body sent apart wait on delayed acknowledgements.
                    self.wfile.write(head.encode("latin-1") + body)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                return
            if wants_close:
                return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, routes, log_path, tls_context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.routes = routes
        self.log_path = log_path
        self.tls_context = tls_context

    def get_request(self):
        sock, address = super().get_request()
        if self.tls_context is not None:
            # The handshake runs in the handler thread, so a client that never finishes it blocks
            # nobody else.
            sock = self.tls_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def finish_request(self, request, client_address):
        if self.tls_context is not None:
            try:
                request.do_handshake()
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        # A client that drops its connection is part of what the tests do.
        pass


def _tls_context(folder):
    cert, key = make_certificate(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def _exit_when_stdin_closes():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls")
    args = parser.parse_args()
    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)
    tls_context = _tls_context(args.tls) if args.tls else None
    server = Server(routes, args.log, tls_context)
    threading.Thread(target=_exit_when_stdin_closes, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
