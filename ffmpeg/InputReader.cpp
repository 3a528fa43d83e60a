#include "ffmpeg/InputReader.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ffmpeg/DescriptorIo.h"

namespace md {

namespace {

constexpr int kBufferSize = 1 << 16;
// How long a read waits for data before it looks at the stop flag again, in milliseconds.
constexpr int kStopCheckInterval = 100;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The descriptor of "pipe:" (standard input) or "pipe:N"; -1 when N is not a descriptor number.
int pipeDescriptor(const std::string& number) {
    if (number.empty()) return 0;
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) return -1;
    return std::atoi(number.c_str());
}

}  // namespace

InputReader::~InputReader() { close(); }

int InputReader::open(const std::string& url) {
    close();
    if (startsWith(url, "pipe:")) {
        fd_ = pipeDescriptor(url.substr(5));
        if (fd_ < 0) return AVERROR(EINVAL);
    } else {
        std::string path = startsWith(url, "file:") ? url.substr(5) : url;
        // Without O_NONBLOCK the open of a named pipe waits for a writer, out of a stop's reach.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return AVERROR(errno);
        ownsFd_ = true;
    }
    struct stat info;
    if (fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? AVERROR(EISDIR) : AVERROR(errno);
        close();
        return error;
    }
    regular_ = S_ISREG(info.st_mode);

    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    io_ = buffer ? avio_alloc_context(buffer, kBufferSize, 0, this, &InputReader::read, nullptr,
                                      regular_ ? &InputReader::seek : nullptr)
                 : nullptr;
    if (!io_) {
        av_free(buffer);
        close();
        return AVERROR(ENOMEM);
    }
    if (!regular_) io_->seekable = 0;
    return 0;
}

void InputReader::close() {
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    regular_ = false;
}

bool InputReader::waitForData() {
    while (stopFlag_.load(std::memory_order_relaxed) == 0) {
        struct pollfd wanted = {fd_, POLLIN, 0};
        int ready = ::poll(&wanted, 1, kStopCheckInterval);
        // Data, the writer's end or an error: the read that follows tells which.
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
    }
    return false;
}

int InputReader::read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<InputReader*>(opaque);
    for (;;) {
        // A named pipe opened without waiting reads as ended until its first writer comes, so
        // only a descriptor that poll() found ready is read.
        if (!self->regular_ && !self->waitForData()) return AVERROR_EXIT;
        ssize_t n = ::read(self->fd_, buffer, static_cast<size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR && errno != EAGAIN) return AVERROR(errno);
    }
}

int64_t InputReader::seek(void* opaque, int64_t offset, int whence) {
    return seekDescriptor(static_cast<InputReader*>(opaque)->fd_, offset, whence);
}

}  // namespace md
