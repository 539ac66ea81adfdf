#!/usr/bin/env python3
"""HTTPS test server for the agent-binary downloads.

Serves files below ROOT over TLS with CERT/KEY on 127.0.0.1, an ephemeral port printed as the first
line. Honours "Range: bytes=N-" with 206. ROOT/behaviour.json may script answers per path:
{"/x": {"statuses": [500, 500], "ignore_range": true, "reject_range": true}} - statuses are answered
(with an empty body) one per request before the file is served. Every request is appended to
ROOT/requests.log as "PATH RANGE". Ends when its standard input closes.
"""
import http.server
import json
import os
import ssl
import sys
import threading

root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()


def behaviour(path):
    try:
        with open(os.path.join(root, "behaviour.json")) as f:
            return json.load(f).get(path, {})
    except FileNotFoundError:
        return {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?")[0]
        rng = self.headers.get("Range", "")
        with lock:
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write(f"{path} {rng}\n")
            b = behaviour(path)
            statuses = b.get("statuses", [])
            if statuses:
                status = statuses.pop(0)
                doc = {}
                try:
                    with open(os.path.join(root, "behaviour.json")) as f:
                        doc = json.load(f)
                except FileNotFoundError:
                    pass
                doc.setdefault(path, {})["statuses"] = statuses
                with open(os.path.join(root, "behaviour.json"), "w") as f:
                    json.dump(doc, f)
                self.send_response(status)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        file = os.path.join(root, path.lstrip("/"))
        if not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(file, "rb") as f:
            data = f.read()
        if rng.startswith("bytes=") and b.get("reject_range"):
            self.send_response(416)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if rng.startswith("bytes=") and not b.get("ignore_range"):
            start = int(rng[6:].rstrip("-"))
            part = data[start:]
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")
            self.send_header("Content-Length", str(len(part)))
            self.end_headers()
            self.wfile.write(part)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
