/*
 * Serves a size request with fstat and any other seek with lseek, turning errno into a library
 * error code.
 */
#include "ffmpeg/DescriptorIo.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace md {

int64_t seekDescriptor(int fd, int64_t offset, int whence) {
    if (whence & AVSEEK_SIZE) {
        struct stat info;
        return fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is the library's own flag, unknown to lseek, so it is masked out of whence.
    off_t position = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

}  // namespace md
