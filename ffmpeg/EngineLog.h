// Diagnostics of the conversion engine: its own lines and the FFmpeg libraries' log go to one
// destination (standard error unless the host chose a log file), and the last line is kept so
// that a caller can tell the user why a conversion failed.
#ifndef MELODRIFT_FFMPEG_ENGINELOG_H
#define MELODRIFT_FFMPEG_ENGINELOG_H

#include <cstdarg>
#include <string>

namespace md {

// Written by the conversion thread only; read by the caller after the conversion returned.
class EngineLog {
  public:
    // Where every message goes from now on, the libraries' too: a file descriptor the host keeps
    // open (2, standard error, the default), or -1 for nowhere. Set between conversions.
    void setDestination(int fd);
    // Forgets the last message (start of a conversion).
    void clear();
    // printf-style; the text is written to the destination as it stands.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A question that waits for the user's answer: on standard error whatever the destination.
    void ask(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "<what>: <library's text for error>\n"
    void printLibraryError(const char* what, int error);
    // The last non-empty line printed, without its line end; "" when none.
    const char* lastMessage() const { return last_.c_str(); }

  private:
    void emit(const char* format, va_list args, bool alsoToStandardError);
    void keepLast(const char* text);

    int fd_ = 2;
    std::string last_;
};

// The library's text for an error code.
std::string libraryErrorText(int error);

}  // namespace md

#endif  // MELODRIFT_FFMPEG_ENGINELOG_H
