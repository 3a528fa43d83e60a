#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 on a port the system picks. Prints the port, then serves until
killed; with LOG, appends each requested path to that file.

    serve_folder.py FOLDER [LOG]
"""
import functools
import http.server
import sys

folder = sys.argv[1]
log = sys.argv[2] if len(sys.argv) > 2 else None


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        if log:
            with open(log, "a") as f:
                f.write(self.path + "\n")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                         functools.partial(Handler, directory=folder))
print(server.server_address[1], flush=True)
server.serve_forever()
