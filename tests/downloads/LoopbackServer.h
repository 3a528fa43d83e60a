#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// A server on 127.0.0.1 that misbehaves on purpose: it answers each connection with exactly the
// bytes the test scripts (two lengths, a range nobody asked for, a broken header), which no
// well-behaved server library would send, then closes it. One connection at a time, on its own
// thread; every read is bounded in time and size so that a stuck client cannot hang a test.
class ScriptedLoopbackServer {
  public:
    // Gets the request's target ("/a.mp4?x=1") and its whole head; returns the raw answer.
    using Script = std::function<std::string(const std::string& target, const std::string& head)>;

    explicit ScriptedLoopbackServer(Script script);
    ~ScriptedLoopbackServer();
    ScriptedLoopbackServer(const ScriptedLoopbackServer&) = delete;
    ScriptedLoopbackServer& operator=(const ScriptedLoopbackServer&) = delete;

    // Binds a free port and starts answering; false when that failed.
    bool start();
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // The heads of the requests answered so far.
    std::vector<std::string> heads() const;

  private:
    void run();
    void answer(int connection);

    Script script_;
    int listener_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

}  // namespace md::test
