#pragma once

#include <cstddef>
#include <cstdint>

namespace md {

// An open file descriptor for writing, closed when the handle dies. Move-only.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Writes all bytes; false on any error.
    bool write(const void* data, std::size_t size);
    std::int64_t offset() const;
    bool truncate(std::int64_t size);
    bool seek(std::int64_t offset);
    void close();

  private:
    int fd_ = -1;
};

}  // namespace md
