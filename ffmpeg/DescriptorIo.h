// Seeking on a file descriptor for the engine's custom byte readers and writers, in the form
// AVIOContext seek callbacks take (AVSEEK_SIZE asks for the size). Any thread.
#ifndef MELODRIFT_FFMPEG_DESCRIPTORIO_H
#define MELODRIFT_FFMPEG_DESCRIPTORIO_H

#include <cstdint>

namespace md {

// The new position, the size for AVSEEK_SIZE, or a library error code.
int64_t seekDescriptor(int fd, int64_t offset, int whence);

}  // namespace md

#endif  // MELODRIFT_FFMPEG_DESCRIPTORIO_H
