#!/usr/bin/env python3
"""Takes every POST on 127.0.0.1 and throws its body away as it arrives, then answers "ok", so
the server costs little next to the client being measured. Prints the port it listens on, then
serves until killed. Reports the bytes it received in the answer's X-Received field.

    discard_server.py
"""
import http.server

PIECE = 4 << 20


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        left = int(self.headers.get("Content-Length", "0"))
        received = 0
        buffer = bytearray(PIECE)
        view = memoryview(buffer)
        while left > 0:
            n = self.rfile.readinto(view[: min(PIECE, left)])
            if not n:
                break
            left -= n
            received += n
        body = b"ok\n"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Received", str(received))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
