#!/usr/bin/env python3
"""A local update service for trying the update check by hand, on 127.0.0.1 only.

Serves POST /api/updates as the program expects it, offering the newest package of a folder,
and GET /packages/<file> to download a package. Package files are named
<app_key>-<version>.<extension>, the version in hexadecimal for device firmware
(e.g. ZELIK_1_TM41K1_KB_1-0105.exe) and in decimal for the program itself, whose key has
item type 0 (e.g. ZELIK_0_ALL_TM43_B1_B2_1-112.exe). An item without a package gets "{}".
The reply gives the package's "size" and "sha256", which the program checks its download against,
and, with --key, the "signature" of the offer (docs/update-flow.md): an Ed25519 private key in a
PEM file, signed with the openssl program. The program downloads and runs only offers signed by a
key it trusts: the maker's, or, in a build configured with its tests, the public key given in
QV5307_TEST_UPDATE_KEY, which the server prints when it starts. Without --key the offers are
unsigned: the program shows them and downloads nothing.

    openssl genpkey -algorithm ed25519 -out test-key.pem
    python3 scripts/update_server.py --packages ./packages --key test-key.pem --port 8080
    QV5307_UPDATE_URL=http://127.0.0.1:8080/api/ QV5307_TEST_UPDATE_KEY=<printed key> \
        ./build/src/qv5307

The server ends by itself after --lifetime seconds (600 by default). --port 0 lets the system
pick a port; the first line printed names the base URL.
"""

import argparse
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY = 4096


def is_hex_item(app_key):
    """Device firmware items (item type not 0) count their versions in hexadecimal."""
    parts = app_key.split("_")
    return not (len(parts) > 1 and parts[1] == "0")


def version_number(text, hexadecimal):
    digits = "0123456789abcdef" if hexadecimal else "0123456789"
    value = 0
    for c in text.lower():
        if c not in digits:
            break
        value = value * (16 if hexadecimal else 10) + digits.index(c)
    return value


def newest_package(folder, app_key):
    """(file name, version text) of the newest package for app_key, or None."""
    hexadecimal = is_hex_item(app_key)
    best = None
    for name in sorted(os.listdir(folder)):
        stem = name.rsplit(".", 1)[0]
        key, sep, version = stem.rpartition("-")
        if not sep or key != app_key or not version:
            continue
        if best is None or version_number(version, hexadecimal) > version_number(best[1], hexadecimal):
            best = (name, version)
    return best


def offer_message(name, version, size, sha256):
    """The bytes an offer's signature covers, as the program rebuilds them."""
    return ("QV5307 update offer v1\nname=%s\nversion=%s\nsize=%d\nsha256=%s\n"
            % (name, version, size, sha256)).encode("utf-8")


def sign(key, message):
    """Base64 of the Ed25519 signature of message with the PEM private key file `key`."""
    # Ed25519 signs in one go, and openssl wants to know the length first: a file, not a pipe.
    with tempfile.NamedTemporaryFile() as source:
        source.write(message)
        source.flush()
        done = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key, "-rawin", "-in",
                               source.name], capture_output=True, check=True)
    return base64.b64encode(done.stdout).decode("ascii")


def public_key(key):
    """Base64 of the raw public half of the PEM private key file `key`."""
    done = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"],
                          capture_output=True, check=True)
    return base64.b64encode(done.stdout[-32:]).decode("ascii")


def parse_body(body):
    # The program sends the form's text with a terminating zero byte, and nothing URL-encoded.
    text = body.rstrip(b"\0").decode("utf-8", "replace")
    fields = {}
    for pair in text.split("&"):
        key, _, value = pair.partition("=")
        fields[key] = value
    return fields


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def send(self, status, content_type, payload):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if self.path != "/api/updates" or not 0 <= length <= MAX_BODY:
            self.send(404, "text/plain", b"not found\n")
            return
        fields = parse_body(self.rfile.read(length))
        app_key = fields.get("app_key", "")
        reply = {}
        found = newest_package(self.server.packages, app_key) if app_key else None
        if found:
            name, version = found
            host, port = self.server.server_address[:2]
            with open(os.path.join(self.server.packages, name), "rb") as package:
                content = package.read()
            reply = {
                "path": "http://%s:%d/packages/%s" % (host, port, name),
                "name": app_key,
                "version_name": "V" + version,
                "version": version,
                "device_id": 0,
                # So that the program can check what it downloads.
                "size": len(content),
                "sha256": hashlib.sha256(content).hexdigest(),
            }
            if self.server.key:
                reply["signature"] = sign(self.server.key, offer_message(
                    app_key, version, reply["size"], reply["sha256"]))
        self.send(200, "application/json", json.dumps(reply).encode("utf-8"))

    def do_GET(self):
        prefix = "/packages/"
        name = self.path[len(prefix):] if self.path.startswith(prefix) else ""
        path = os.path.join(self.server.packages, name)
        if not name or "/" in name or name.startswith(".") or not os.path.isfile(path):
            self.send(404, "text/plain", b"not found\n")
            return
        with open(path, "rb") as package:
            self.send(200, "application/octet-stream", package.read())


def main():
    parser = argparse.ArgumentParser(description="Local update service on 127.0.0.1.")
    parser.add_argument("--packages", required=True, help="folder of <app_key>-<version>.* files")
    parser.add_argument("--port", type=int, default=8080, help="port on 127.0.0.1 (0: any free)")
    parser.add_argument("--lifetime", type=float, default=600, help="seconds before it ends")
    parser.add_argument("--key", help="Ed25519 private key (PEM) that signs the offers")
    args = parser.parse_args()
    if not os.path.isdir(args.packages):
        parser.error("no folder %s" % args.packages)
    if not 0 < args.lifetime <= 24 * 3600:
        parser.error("the lifetime must be above 0 and at most a day")

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.packages = os.path.abspath(args.packages)
    server.key = args.key
    trusted = None
    if args.key:
        try:
            trusted = public_key(args.key)
        except (OSError, subprocess.CalledProcessError):
            server.server_close()
            parser.error("%s is no private key the openssl program can read" % args.key)
    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    print("serving http://127.0.0.1:%d/api/ for %g s" % (server.server_address[1], args.lifetime),
          flush=True)
    if trusted:
        print("signing with the key QV5307_TEST_UPDATE_KEY=%s" % trusted, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        timer.cancel()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
