#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 on a port the system picks. Prints the port, then serves until
killed; with LOG, appends each requested path to that file. Connections are kept alive
(HTTP/1.1) and files go out with sendfile, so that a client reusing its connections is not held
back by the server.

    serve_folder.py FOLDER [LOG]
"""
import functools
import http.server
import sys

folder = sys.argv[1]
log = sys.argv[2] if len(sys.argv) > 2 else None


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        if log:
            with open(log, "a") as f:
                f.write(self.path + "\n")

    def copyfile(self, source, outputfile):
        # Falls back to plain sends by itself where sendfile cannot be used.
        self.connection.sendfile(source)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                         functools.partial(Handler, directory=folder))
print(server.server_address[1], flush=True)
server.serve_forever()
