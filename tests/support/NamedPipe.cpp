/*
 * Creates a named pipe and feeds it from the writing end, with a deadline on connecting and on
 * writing. The descriptor is non-blocking, so both waits are short pauses in a loop that checks
 * the time again.
 */
#include "tests/support/NamedPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace md::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point after(double seconds) {
    return SteadyClock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

}  // namespace

// SIGPIPE is ignored for the whole process, so writing after the reader has gone returns an error
// instead of ending the test.
NamedPipe::NamedPipe(std::string path) : path_(std::move(path)) {
    ::signal(SIGPIPE, SIG_IGN);
    ::mkfifo(path_.c_str(), 0644);
}

NamedPipe::~NamedPipe() {
    close();
    ::unlink(path_.c_str());
}

bool NamedPipe::connect(double seconds) {
    auto deadline = after(seconds);
    // Opening for writing without a reader fails at once (ENXIO) instead of blocking.
    while ((fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        if (errno != ENXIO || SteadyClock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool NamedPipe::write(std::string_view bytes, double seconds) {
    auto deadline = after(seconds);
    while (!bytes.empty()) {
        if (fd_ < 0 || SteadyClock::now() > deadline) return false;
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            // A pipe may take part of the bytes; the rest goes in the next round.
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            // The pipe is full: wait up to 50 ms for room, then check the deadline again.
            pollfd p = {fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

void NamedPipe::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace md::test
