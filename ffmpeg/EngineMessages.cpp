/*
 * Proves while compiling that no number occurs twice in the message table, and fills in a
 * message's format at run time.
 */
#include "ffmpeg/EngineMessages.h"

#include <cstdarg>
#include <cstdio>

namespace md {

namespace {

constexpr bool eachMessageOnce() {
    for (const EngineMessageText& a : kEngineMessages) {
        // Every entry also meets itself, so a unique number counts 1.
        int seen = 0;
        for (const EngineMessageText& b : kEngineMessages) seen += a.message == b.message ? 1 : 0;
        if (seen != 1) return false;
    }
    return true;
}
static_assert(eachMessageOnce(), "two messages of the table share a number");

}  // namespace

std::string engine_format::formatMessage(EngineMessage message, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, message);
    // Text beyond 2047 characters is cut.
    std::vsnprintf(buffer, sizeof buffer, engineMessageFormat(message), args);
    va_end(args);
    return buffer;
}

}  // namespace md
