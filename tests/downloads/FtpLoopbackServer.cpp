/*
 * Runs a Python FTP server as a child process and learns about it through two channels: the first
 * line of its standard output, which carries the port, and a log file in the work directory.
 * start() has to return true before url() is of use, since the port stays -1 until then.
 * restartOffsets() reads the log afresh on every call.
 */
#include "tests/downloads/FtpLoopbackServer.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/TempDir.h"

namespace md::test {
namespace {

// The Debian package installs the server library for this interpreter only.
constexpr const char* kPython = "/usr/bin/python3";
// Start-up of the interpreter on a busy machine.
constexpr auto kListenLimit = std::chrono::seconds(30);

}  // namespace

FtpLoopbackServer::FtpLoopbackServer(std::string root, std::string workDir, std::int64_t stallAt)
    : root_(std::move(root)), workDir_(std::move(workDir)), stallAt_(stallAt) {}

FtpLoopbackServer::~FtpLoopbackServer() = default;

bool FtpLoopbackServer::start() {
    std::string script = std::string(MELODRIFT_SOURCE_DIR) + "/tests/downloads/ftp_server.py";
    process_ = std::make_unique<ChildProcess>(
        kPython,
        std::vector<std::string>{script, root_, workDir_ + "/ftp.log", std::to_string(stallAt_)},
        std::map<std::string, std::string>{}, workDir_);
    // The server prints its port once it listens.
    auto deadline = std::chrono::steady_clock::now() + kListenLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out = process_->out();
        // Waits for the newline, as the output may arrive in pieces: "21" could be the first half
        // of "2121".
        if (size_t end = out.find('\n'); end != std::string::npos) {
            port_ = static_cast<int>(std::strtol(out.c_str(), nullptr, 10));
            // strtol gives 0 for text that is not a number, so such a line counts as a failed
            // start.
            return port_ > 0;
        }
        if (process_->poll()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string FtpLoopbackServer::url(const std::string& path) const {
    return "ftp://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::int64_t> FtpLoopbackServer::restartOffsets() const {
    std::vector<std::int64_t> offsets;
    // The log is read as pairs of a word and a number; reading stops at the first pair that does
    // not parse.
    std::istringstream log(TempDir::read(workDir_ + "/ftp.log"));
    std::string command;
    std::int64_t offset = 0;
    while (log >> command >> offset) offsets.push_back(offset);
    return offsets;
}

std::string FtpLoopbackServer::output() const { return process_ ? process_->err() : std::string(); }

}  // namespace md::test
