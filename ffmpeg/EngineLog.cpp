#include "ffmpeg/EngineLog.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace md {

namespace {

void writeAll(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (fd >= 0 && left > 0) {
        ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a log that cannot be written is no reason to stop converting
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Where the libraries' log goes while it does not go to standard error. The libraries log from
// their own threads too (the decoders' workers), hence the atomic and the lock.
std::atomic<int> libraryLogFd{2};
std::mutex libraryLogMutex;
int libraryPrintPrefix = 1;  // guarded by libraryLogMutex: a line may come in several calls

void logToDestination(void* object, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    char line[1024];
    std::lock_guard<std::mutex> lock(libraryLogMutex);
    av_log_format_line2(object, level, format, args, line, sizeof line, &libraryPrintPrefix);
    writeAll(libraryLogFd.load(), line);
}

}  // namespace

void setLibraryLogDestination(int fd) {
    libraryLogFd.store(fd);
    // Standard error keeps the libraries' own printing, which knows about terminals.
    av_log_set_callback(fd == 2 ? &av_log_default_callback : &logToDestination);
}

void EngineLog::setDestination(int fd) {
    fd_ = fd;
    setLibraryLogDestination(fd);
}

void EngineLog::clear() { last_.clear(); }

void EngineLog::emitMessage(bool alsoToStandardError, EngineMessage message, ...) {
    va_list args;
    va_start(args, message);
    emit(engineMessageFormat(message), args, alsoToStandardError);
    va_end(args);
}

void EngineLog::emit(const char* format, va_list args, bool alsoToStandardError) {
    char buffer[2048];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::fflush(stderr);
    if (alsoToStandardError && fd_ != 2) writeAll(2, buffer);
    writeAll(fd_, buffer);
    keepLast(buffer);
}

void EngineLog::keepLast(const char* buffer) {
    // Keep the last non-empty line: some texts start with a line end, some have none at all.
    std::string text(buffer);
    std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return;
    std::size_t start = text.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    last_ = text.substr(start, end - start + 1);
}

std::string libraryErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace md
