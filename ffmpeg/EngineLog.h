// Diagnostics of the conversion engine: every line goes to standard error, and the last one is
// kept so that a caller can tell the user why a conversion failed.
#ifndef MELODRIFT_FFMPEG_ENGINELOG_H
#define MELODRIFT_FFMPEG_ENGINELOG_H

#include <string>

namespace md {

// Written by the conversion thread only; read by the caller after the conversion returned.
class EngineLog {
  public:
    // Forgets the last message (start of a conversion).
    void clear();
    // printf-style; the text is written to standard error as it stands.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "<what>: <library's text for error>\n"
    void printLibraryError(const char* what, int error);
    // The last non-empty line printed, without its line end; "" when none.
    const char* lastMessage() const { return last_.c_str(); }

  private:
    std::string last_;
};

// The library's text for an error code.
std::string libraryErrorText(int error);

}  // namespace md

#endif  // MELODRIFT_FFMPEG_ENGINELOG_H
