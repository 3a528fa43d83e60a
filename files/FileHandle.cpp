/*
 * Wraps the POSIX calls on one owned descriptor. A value of -1 means closed; moving from a handle
 * or closing it leaves -1 behind, so the descriptor is closed just once.
 */
#include "files/FileHandle.h"

#include "platform/FdIO.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace md {

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // A self-move would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle::~FileHandle() { close(); }

bool FileHandle::write(const void* data, std::size_t size) {
    return fd_ >= 0 && writeAll(fd_, data, size);
}

std::int64_t FileHandle::offset() const { return fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_CUR); }

// The write position does not move; after shrinking, seek before writing on at the new end.
bool FileHandle::truncate(std::int64_t size) { return fd_ >= 0 && ::ftruncate(fd_, size) == 0; }

bool FileHandle::seek(std::int64_t offset) {
    return fd_ >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset;
}

void FileHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace md
