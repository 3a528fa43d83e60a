#!/usr/bin/env python3
"""Serves one file to every GET on 127.0.0.1 with sendfile, so the server costs little next to
the client being measured. Prints the port it listens on, then serves until killed.

    serve_file.py FILE
"""
import http.server
import os
import sys

path = sys.argv[1]
size = os.path.getsize(path)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(path, "rb") as f:
            self.connection.sendfile(f)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
