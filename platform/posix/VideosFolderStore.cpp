/*
 * Checks whether a file is a playable movie and copies movies into a folder without replacing
 * existing files. saveVideo queues a job, the worker thread takes jobs in order through copyInto,
 * and each result is posted back to the main loop. The mutex covers only the queue and the stop
 * flag, never a copy, so callers do not wait for disk work. copyInto is static and uses no object
 * state.
 */
#include "platform/posix/VideosFolderStore.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/FdIO.h"

namespace md {
namespace {

constexpr std::array<const char*, 7> kMovieExtensions = {"mp4", "m4v", "mov", "3gp",
                                                         "3g2", "mkv", "webm"};

// Looks at the last path component only, so a dot in a folder's name does not count.
// "a.b/Clip.MP4" gives "mp4", and "a.b/clip" gives an empty string.
std::string lowerExtension(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool close() {
        int fd = fd_;
        // Cleared before closing, so the destructor cannot close the same number again after it
        // has been reused. Callers use close() when they need the result, which the destructor
        // discards.
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

// Shares the blocks where the file system can (reflink), else copies in the kernel, else reads
// and writes.
bool copyData(int from, int to, off_t size) {
    if (::ioctl(to, FICLONE, from) == 0) return true;
    off_t done = 0;
    bool kernelCopy = true;
    while (done < size && kernelCopy) {
        // Null offsets make both file positions advance with the copy, so a partial result simply
        // continues in the next round.
        ssize_t n =
            ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(size - done), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            kernelCopy = false;
            break;
        }
        // Zero here means the source ended before `size` bytes, and a short copy counts as a
        // failure.
        if (n <= 0) return false;
        done += n;
    }
    if (done >= size) {
        // The file may have grown since it was measured: nothing more is taken, as with a read.
        return true;
    }
    // The kernel refused the copy, possibly after some bytes, so reading and writing resume at
    // that point.
    if (::lseek(from, done, SEEK_SET) < 0 || ::lseek(to, done, SEEK_SET) < 0) return false;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(to, buffer, static_cast<size_t>(n))) return false;
    }
}

// The counter goes before the last extension: "a.b.mp4" with 2 gives "a.b-2.mp4". A leading dot is
// no extension, so ".mp4" with 1 gives ".mp4-1".
std::string candidate(const std::string& name, int counter) {
    if (counter == 0) return name;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(counter);
    return name.substr(0, dot) + "-" + std::to_string(counter) + name.substr(dot);
}

}  // namespace

VideosFolderStore::VideosFolderStore(RunLoop& mainLoop, std::string folder, Playable playable)
    : mainLoop_(mainLoop), folder_(std::move(folder)), playable_(std::move(playable)) {
    // Started in the body, not in the initializer list: worker_ is declared before the mutex, the
    // condition variable and the queue, which the thread uses immediately.
    worker_ = std::thread([this] { work(); });
}

VideosFolderStore::~VideosFolderStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // A copy in progress finishes first and still posts its report. The join has to come before
    // the members the worker uses are destroyed.
    worker_.join();
}

bool VideosFolderStore::isCompatible(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::string ext = lowerExtension(path);
    if (std::find(kMovieExtensions.begin(), kMovieExtensions.end(), ext) == kMovieExtensions.end())
        return false;
    // The probe runs last, after the cheaper checks. Without a probe nothing is compatible.
    return playable_ && playable_(path);
}

void VideosFolderStore::saveVideo(const std::string& path, Done done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({path, std::move(done)});
    }
    wake_.notify_one();
}

void VideosFolderStore::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // The wait ends with an empty queue only when stopping.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        bool ok = !copyInto(job.path, folder_).empty();
        if (job.done) mainLoop_.post([done = std::move(job.done), ok] { done(ok); });
    }
}

std::string VideosFolderStore::copyInto(const std::string& source, const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // O_NONBLOCK keeps the open from hanging on a FIFO before the type check can reject it. The
    // check uses the descriptor, so it concerns the very file that is copied.
    Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (from.get() < 0 || ::fstat(from.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    std::string name = std::filesystem::path(source).filename().string();
    // Short whatever the name is: the name's own length may already be near the limit of 255.
    std::string temporary = folder + "/.export.XXXXXX";
    Descriptor to(::mkostemp(temporary.data(), O_CLOEXEC));
    if (to.get() < 0) return {};
    // A temporary file is private to its maker; the saved video is the user's, readable as the
    // source was (never executable).
    if (::fchmod(to.get(), info.st_mode & 0666) != 0) {
        ::unlink(temporary.c_str());
        return {};
    }
    // Flushed before linking, so the final name never appears on data that has not reached the
    // disk.
    bool ok = copyData(from.get(), to.get(), info.st_size) && ::fsync(to.get()) == 0;
    // close() stands first so that it runs even after a failed copy; its error also fails the
    // save.
    ok = to.close() && ok;
    std::string saved;
    // link() never replaces: a taken name fails with EEXIST and the next one is tried.
    for (int counter = 0; ok && saved.empty() && counter < 100000; ++counter) {
        std::string target = candidate(name, counter);
        // The link is a second name for the same file, so removing the temporary name afterwards
        // leaves the video in place.
        if (::link(temporary.c_str(), (folder + "/" + target).c_str()) == 0) {
            saved = target;
        } else if (errno != EEXIST) {
            ok = false;
        }
    }
    ::unlink(temporary.c_str());
    if (saved.empty()) return {};
    // Flushing the folder makes the new name itself durable. If that fails, the name is withdrawn,
    // so a reported failure does not leave a video behind.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        ::unlink((folder + "/" + saved).c_str());
        return {};
    }
    return saved;
}

}  // namespace md
