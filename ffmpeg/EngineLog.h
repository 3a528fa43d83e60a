// Diagnostics of the conversion engine: its own lines and the FFmpeg libraries' log go to one
// destination (standard error unless the host chose a log file), and the last line is kept so
// that a caller can tell the user why a conversion failed.
#ifndef MELODRIFT_FFMPEG_ENGINELOG_H
#define MELODRIFT_FFMPEG_ENGINELOG_H

#include <cstdarg>
#include <string>

#include "ffmpeg/EngineMessages.h"

namespace md {

// Written by the conversion thread only; read by the caller after the conversion returned.
class EngineLog {
  public:
    // Where every message goes from now on, the libraries' too: a file descriptor the host keeps
    // open (2, standard error, the default), or -1 for nowhere. Set between conversions.
    void setDestination(int fd);
    // Forgets the last message (start of a conversion).
    void clear();
    // Writes message M, its format filled in with `args`, to the destination.
    template <EngineMessage M, typename... Args>
    void say(Args... args) {
        engine_format::checkArguments<M, Args...>();
        emitMessage(false, M, args...);
    }
    // A question that waits for the user's answer: on standard error whatever the destination.
    template <EngineMessage M, typename... Args>
    void ask(Args... args) {
        engine_format::checkArguments<M, Args...>();
        emitMessage(true, M, args...);
    }
    // The last non-empty line printed, without its line end; "" when none.
    const char* lastMessage() const { return last_.c_str(); }

  private:
    // The arguments are the ones checkArguments allowed: int, long long, double and text.
    void emitMessage(bool alsoToStandardError, EngineMessage message, ...);
    void emit(const char* format, va_list args, bool alsoToStandardError);
    void keepLast(const char* text);

    int fd_ = 2;
    std::string last_;
};

// Where the FFmpeg libraries' log goes from now on, for the whole module: a file descriptor the
// host keeps open (2, standard error), or -1 for nowhere. Any thread.
void setLibraryLogDestination(int fd);

// The library's text for an error code.
std::string libraryErrorText(int error);

}  // namespace md

#endif  // MELODRIFT_FFMPEG_ENGINELOG_H
