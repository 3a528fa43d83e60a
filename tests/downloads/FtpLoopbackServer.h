#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace md::test {

// A real FTP server (pyftpdlib on the system Python, from python3-pyftpdlib) serving `root`
// anonymously and read-only on 127.0.0.1 and a free port. What it does on purpose (stalling a
// "stall-" file, logging restart offsets) is told in ftp_server.py. The destructor kills it.
class FtpLoopbackServer {
  public:
    // `workDir` receives the server's output and its log; `stallAt` bytes are sent of a
    // "stall-" file downloaded from its start.
    FtpLoopbackServer(std::string root, std::string workDir, std::int64_t stallAt);
    ~FtpLoopbackServer();
    FtpLoopbackServer(const FtpLoopbackServer&) = delete;
    FtpLoopbackServer& operator=(const FtpLoopbackServer&) = delete;

    // Starts the server and waits, at most a bounded time, until it listens; false when it
    // did not (the output tells why: see output()).
    bool start();
    int port() const { return port_; }
    // "ftp://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    // The restart offsets clients asked for, in order.
    std::vector<std::int64_t> restartOffsets() const;
    // What the server wrote to its standard error.
    std::string output() const;

  private:
    std::string root_;
    std::string workDir_;
    std::int64_t stallAt_;
    int port_ = -1;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace md::test
