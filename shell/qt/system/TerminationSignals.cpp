/*
 * Turns a signal into a byte in a pipe: the handler writes the number, the event loop finds the
 * read end readable, and drain() emits requested() from ordinary code, where Qt calls are allowed.
 * The handler reaches the pipe through the file-wide gWriteEnd, which holds one object's
 * descriptor at a time.
 */
#include "shell/qt/system/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace md {
namespace {

constexpr std::array kSignals{SIGTERM, SIGINT};

// The write end of the pipe, read by the handler; -1 when no object is installed.
volatile std::sig_atomic_t gWriteEnd = -1;

extern "C" void onTerminationSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (gWriteEnd >= 0) {
        // Only async-signal-safe work here; a full pipe just drops a repeated signal.
        [[maybe_unused]] const ssize_t written = ::write(gWriteEnd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_ = {-1, -1};
        return;
    }
    // Set before the handlers go in, so that a signal arriving right after sigaction() finds the
    // pipe.
    gWriteEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &previous_[i]);
}

TerminationSignals::~TerminationSignals() {
    // A null notifier_ means pipe2() failed and no handler was replaced. The old handlers return
    // before the pipe closes.
    if (notifier_ != nullptr) {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    gWriteEnd = -1;
    for (const int fd : pipe_) {
        if (fd >= 0) ::close(fd);
    }
}

void TerminationSignals::drain() {
    unsigned char bytes[16];
    ssize_t count = 0;
    // The read end does not block: an empty pipe gives -1 and ends the loop.
    while ((count = ::read(pipe_[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) emit requested(bytes[i]);
    }
}

}  // namespace md
