#include "tests/downloads/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace md::test {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(const std::string& certificateFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str())),
      secure_(true) {}

// The thread sits in listen_after_bind() until stop() ends it, so a join placed first would wait
// forever. It is not joinable when start() was never called or could not bind.
LoopbackServer::~LoopbackServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

bool LoopbackServer::start() {
    // Short limits keep a test's hung connection from holding up the server's shutdown.
    server_->set_read_timeout(2, 0);
    server_->set_write_timeout(2, 0);
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // is_running() turns true on the other thread, so this polls for it each millisecond, for 5
    // seconds at most. After a timeout the thread is still there for the destructor to join.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string LoopbackServer::url(const std::string& path) const {
    return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

bool LoopbackServer::makeSelfSignedCertificate(const std::string& certificateFile,
                                               const std::string& keyFile) {
    // -nodes leaves the key unencrypted, so the server can load it without a passphrase. The
    // address is also given as subjectAltName, where TLS clients look for it.
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        keyFile + "' -out '" + certificateFile + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

namespace {

constexpr int kPollMilliseconds = 50;
constexpr auto kReadLimit = std::chrono::seconds(2);
constexpr size_t kMaxHeadBytes = 64 * 1024;

}  // namespace

ScriptedLoopbackServer::ScriptedLoopbackServer(Script script) : script_(std::move(script)) {}

ScriptedLoopbackServer::~ScriptedLoopbackServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

bool ScriptedLoopbackServer::start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    // The port stays 0, which makes bind() choose a free one; getsockname() then writes the chosen
    // port into the same struct. On a failure the destructor closes the socket.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
}

std::string ScriptedLoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy taken under the lock, since the server thread may append while a test reads.
std::vector<std::string> ScriptedLoopbackServer::heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

void ScriptedLoopbackServer::run() {
    // Polled with a short limit so that the destructor's stop request is seen soon.
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // Zero is a timeout and a negative result an error; both lead back to the check of
        // stopping_.
        if (::poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // A client that stops reading cannot hold the thread for long.
        timeval limit{2, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        answer(connection);
        ::close(connection);
    }
}

// Reads until the blank line that ends the head, or until the size limit, and then answers what it
// has. The 2 seconds cover the whole head and not each read, so a client that sends one byte at a
// time is dropped too.
void ScriptedLoopbackServer::answer(int connection) {
    std::string head;
    auto deadline = std::chrono::steady_clock::now() + kReadLimit;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeadBytes) {
        if (stopping_ || std::chrono::steady_clock::now() > deadline) return;
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, kPollMilliseconds) <= 0) continue;
        char buffer[4096];
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        head.append(buffer, static_cast<size_t>(got));
    }
    size_t start = head.find(' ');
    // The target lies between the first two spaces. In "GET /a.mp4?x=1 HTTP/1.1" they are at 3 and
    // 14, so 10 characters are taken from 4 on. With fewer than two spaces it is empty.
    size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
    std::string target =
        end == std::string::npos ? std::string() : head.substr(start + 1, end - start - 1);
    {
        // Stored before the script runs, so a client that has its answer finds its head in
        // heads(). The lock is released first, which lets a script call heads() itself.
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
    }
    std::string reply = script_(target, head);
    // send() may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a connection the
    // client closed into an error here instead of a SIGPIPE that would end the test process.
    for (size_t sent = 0; sent < reply.size();) {
        ssize_t wrote = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) return;
        sent += static_cast<size_t>(wrote);
    }
    // A GET has no body, so nothing is left unread that could turn the close into a reset.
    ::shutdown(connection, SHUT_WR);
}

}  // namespace md::test
