#include "downloads/SegmentJoiner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "files/FileHandle.h"
#include "platform/FdIO.h"

namespace md {
namespace {

// One step of the in-kernel copy: small enough for the progress and the stop request to be
// noticed, large enough to cost nothing in system calls.
constexpr std::size_t kCopyStep = 64 << 20;
constexpr std::size_t kBufferSize = 1 << 20;

class InputFile {
  public:
    explicit InputFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Counts the bytes done and reports each further hundredth of the total.
class Reporter {
  public:
    Reporter(const SegmentJoiner::Progress& progress, std::int64_t total)
        : progress_(progress), total_(total) {}
    void add(std::int64_t bytes) {
        done_ += bytes;
        if (!progress_ || total_ <= 0) return;
        double fraction = std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_));
        if (fraction - reported_ >= 0.01 || fraction >= 1.0) {
            reported_ = fraction;
            progress_(fraction);
        }
    }

  private:
    const SegmentJoiner::Progress& progress_;
    std::int64_t total_;
    std::int64_t done_ = 0;
    double reported_ = -1;
};

bool stopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

// Copies the rest of `in` onto `out`: in the kernel where the file systems allow it, else
// through a buffer.
SegmentJoiner::Result copyPlain(int in, int out, Reporter& reporter, const std::atomic<bool>* stop,
                                std::vector<char>& buffer) {
    bool kernelCopy = true;
    for (;;) {
        if (stopped(stop)) return SegmentJoiner::Result::Cancelled;
        if (kernelCopy) {
            ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, kCopyStep, 0);
            if (copied > 0) {
                reporter.add(copied);
                continue;
            }
            if (copied == 0) return SegmentJoiner::Result::Joined;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return errno == ENOSPC || errno == EFBIG ? SegmentJoiner::Result::WriteFailed
                                                         : SegmentJoiner::Result::ReadFailed;
            // Nothing was copied by the failed call: go on from the same place by hand.
            kernelCopy = false;
        }
        if (buffer.empty()) buffer.resize(kBufferSize);
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return SegmentJoiner::Result::ReadFailed;
        if (got == 0) return SegmentJoiner::Result::Joined;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got)))
            return SegmentJoiner::Result::WriteFailed;
        reporter.add(got);
    }
}

SegmentJoiner::Result joinInto(const std::vector<SegmentJoiner::Part>& parts, int out,
                               Reporter& reporter, const std::atomic<bool>* stop) {
    std::vector<char> buffer;
    for (const SegmentJoiner::Part& part : parts) {
        if (stopped(stop)) return SegmentJoiner::Result::Cancelled;
        InputFile in(part.path);
        if (in.fd() < 0) return SegmentJoiner::Result::ReadFailed;
        if (part.key) {
            if (!SegmentCipher::decrypt(in.fd(), out, *part.key, part.iv))
                return SegmentJoiner::Result::DecryptFailed;
            reporter.add(sizeOf(part.path));
            continue;
        }
        SegmentJoiner::Result result = copyPlain(in.fd(), out, reporter, stop, buffer);
        if (result != SegmentJoiner::Result::Joined) return result;
    }
    return SegmentJoiner::Result::Joined;
}

}  // namespace

SegmentJoiner::Result SegmentJoiner::join(const std::vector<Part>& parts,
                                          const std::string& outputPath, const Progress& progress,
                                          const std::atomic<bool>* stop) {
    int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Result::WriteFailed;
    FileHandle out(fd);
    std::int64_t total = 0;
    for (const Part& part : parts) total += sizeOf(part.path);
    Reporter reporter(progress, total);
    Result result = joinInto(parts, out.fd(), reporter, stop);
    out.close();
    if (result != Result::Joined) ::unlink(outputPath.c_str());
    return result;
}

const char* SegmentJoiner::describe(Result result) {
    switch (result) {
        case Result::Joined:
            return "joined";
        case Result::ReadFailed:
            return "a segment could not be read";
        case Result::WriteFailed:
            return "the joined file could not be written";
        case Result::DecryptFailed:
            return "a segment could not be decrypted";
        case Result::Cancelled:
            return "cancelled";
    }
    return "";
}

}  // namespace md
