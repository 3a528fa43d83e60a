/*
 * Loops over the raw read and write calls until a whole block is moved, and builds on the write
 * loop a file replacement in which the new bytes are complete before the final name points to
 * them.
 */
#include "platform/FdIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace md {

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readExact(int fd, void* out, std::size_t size) { return readSome(fd, out, size) == size; }

std::size_t readSome(int fd, void* out, std::size_t size) {
    std::size_t done = 0;
    char* p = static_cast<char*>(out);
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file; the bytes already read still count.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool replaceFile(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // For /a/b.txt this is /a/.b.txt. plus six generated characters. Staying in the same folder
    // keeps the rename within one file system.
    std::string temporary = folder + "." + name + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // The close stands first in the expression so that the descriptor is released even after a
    // failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk only with the folder.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace md
