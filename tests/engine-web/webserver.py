#!/usr/bin/python3
"""A small HTTP(S) server for the web exchange tests.

It listens on 127.0.0.1 on a free port and prints "PORT <n>" once ready.
Answers come from a JSON routes file, read again whenever it changes:
    {"GET /task": [{"status": 200, "body": "...", "headers": {...}, "delay": 0.5}, ...]}
The body is sent in UTF-8; "bodyBase64" in its place gives the bytes
themselves (a body in another encoding).
Each request to a route takes the next answer of its list; the last one
repeats. A request without a route gets 404. The writer puts a "_serial"
number into the file that changes with every write: a new serial starts
every route at its first answer again (file times are too coarse to tell
two quick writes apart). Every request is appended to
the log file as one JSON line (method, path, query, headers, body) before it
is answered. The server ends by itself after --lifetime seconds, or as soon
as its standard input is closed.

For file downloads an answer may also hold:
    "ranges": true      a "Range: bytes=a-b" request gets 206 with that part
                        (b past the end means the rest) and the answer says
                        "Accept-Ranges: bytes"; without it Range is ignored
    "stallAfter": n     send n bytes of the body, then wait "stall" seconds
    "cutAfter": n       send n bytes of the body, then drop the connection
    "noLength": true    send no Content-Length (the end of the body is the
                        end of the connection)
A HEAD request takes its own route ("HEAD /path") and gets that answer's
headers and Content-Length without the body.
"""

import argparse
import base64
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

LOCK = threading.Lock()
STATE = {"serial": None, "routes": {}, "taken": {}}


def load_routes(path):
    try:
        with open(path, encoding="utf-8") as f:
            routes = json.load(f)
    except (FileNotFoundError, ValueError):
        return {}
    serial = routes.get("_serial")
    if serial is None or serial != STATE["serial"]:
        STATE["routes"] = routes
        STATE["serial"] = serial
        STATE["taken"] = {}
    return STATE["routes"]


def next_answer(routes_path, key):
    with LOCK:
        answers = load_routes(routes_path).get(key)
        if not answers:
            return {"status": 404, "body": ""}
        index = STATE["taken"].get(key, 0)
        STATE["taken"][key] = index + 1
        return answers[min(index, len(answers) - 1)]


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urlsplit(self.path)
        record = {
            "method": self.command,
            "path": url.path,
            "query": url.query,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        with LOCK:
            with open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(record, ensure_ascii=False) + "\n")

        answer = next_answer(self.server.routes_path, self.command + " " + url.path)
        time.sleep(float(answer.get("delay", 0)))
        if "bodyBase64" in answer:
            payload = base64.b64decode(answer["bodyBase64"])
        else:
            payload = answer.get("body", "").encode("utf-8")
        status = int(answer.get("status", 200))
        headers = dict(answer.get("headers", {}))
        if answer.get("ranges"):
            headers["Accept-Ranges"] = "bytes"
            part = requested_range(self.headers.get("Range"), len(payload))
            if part is not None and status == 200:
                first, last = part
                headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, len(payload))
                payload = payload[first:last + 1]
                status = 206
        try:
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            if not answer.get("noLength"):
                self.send_header("Content-Length", str(len(payload)))
            self.send_header("Connection", "close")
            self.end_headers()
            if self.command != "HEAD":
                self.send_body(answer, payload)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def send_body(self, answer, payload):
        if "cutAfter" in answer:
            self.wfile.write(payload[:int(answer["cutAfter"])])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if "stallAfter" in answer:
            count = int(answer["stallAfter"])
            self.wfile.write(payload[:count])
            self.wfile.flush()
            time.sleep(float(answer.get("stall", 0)))
            payload = payload[count:]
        self.wfile.write(payload)

    do_GET = handle_any
    do_POST = handle_any
    do_HEAD = handle_any


def requested_range(header, length):
    """(first, last) of a single "bytes=a-b" or "bytes=a-" range, or None."""
    match = re.fullmatch(r"bytes=(\d+)-(\d*)", (header or "").strip())
    if not match:
        return None
    first = int(match.group(1))
    last = int(match.group(2)) if match.group(2) else length - 1
    if first >= length:
        return None
    return first, min(last, length - 1)


def end_when_stdin_closes():
    sys.stdin.read()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.routes_path = args.routes
    server.log_path = args.log
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)

    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    threading.Thread(target=end_when_stdin_closes, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
