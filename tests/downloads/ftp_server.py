"""A real FTP server for the download tests: anonymous and read-only, on 127.0.0.1.

Usage: ftp_server.py ROOT LOG STALL_AT

Binds a free port and prints it on a line of its own once it listens. Appends each restart
offset a client asks for ("REST 400000") to LOG. A download of a file whose name starts with
"stall-" from its first byte stops sending after STALL_AT bytes and keeps the connection open,
so that a test can pause at a known point; a resumed download of it runs to the end.
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

root, log_path, stall_at = sys.argv[1], sys.argv[2], int(sys.argv[3])


class StallingDTPHandler(DTPHandler):
    def send(self, data):
        if self.cmd_channel.stalls:
            left = stall_at - self.tot_bytes_sent
            if left <= 0:
                # No more write events: the client waits for bytes that do not come.
                self.del_channel()
                return 0
            data = data[:left]
        return super().send(data)


class Handler(FTPHandler):
    dtp_handler = StallingDTPHandler
    # Sent through send() above rather than by the kernel.
    use_sendfile = False
    stalls = False

    def ftp_REST(self, line):
        with open(log_path, "a") as log:
            log.write("REST %s\n" % line)
        return super().ftp_REST(line)

    def ftp_RETR(self, file):
        self.stalls = self._restart_position == 0 and file.rsplit("/", 1)[-1].startswith("stall-")
        return super().ftp_RETR(file)


authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
Handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
