#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace md::test {

// An HTTP or HTTPS server on 127.0.0.1 and a free port, run on its own thread. Register
// handlers on server() before start(); the destructor stops it and joins the thread.
class LoopbackServer {
  public:
    LoopbackServer();
    // HTTPS with the certificate and key files given (PEM).
    LoopbackServer(const std::string& certificateFile, const std::string& keyFile);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }
    // Binds and starts listening; false when that failed.
    bool start();
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path (https for the secure server).
    std::string url(const std::string& path) const;

    // Writes a self-signed certificate for 127.0.0.1 and its key; false when openssl failed.
    static bool makeSelfSignedCertificate(const std::string& certificateFile,
                                          const std::string& keyFile);

  private:
    std::unique_ptr<httplib::Server> server_;
    bool secure_ = false;
    int port_ = -1;
    std::thread thread_;
};

}  // namespace md::test
