#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace md {

// A request body sent in pieces: bytes held here, and ranges of files opened when the piece is
// added, so a body of gigabytes never sits in memory and a file that cannot be opened is known
// before anything is sent. Its length is fixed up front. Reading is by position and keeps no
// cursor, so a redirect that keeps the method (307, 308) or a retry reads it again from the
// start.
//
// Build on one thread; once handed to a request (as a shared pointer to const) any thread may
// read it: files are read with pread, which shares no file offset.
class RequestBody {
  public:
    // A file opened for reading, with the length it had when opened. Read by position only.
    class File {
      public:
        // None when the path cannot be opened for reading or is no regular file.
        static std::shared_ptr<const File> open(const std::string& path);
        ~File();
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        std::int64_t length() const { return length_; }
        // As RequestBody::readAt, within the file.
        std::int64_t readAt(std::int64_t offset, char* out, std::size_t size) const;

      private:
        File(int fd, std::int64_t length) : fd_(fd), length_(length) {}
        int fd_;
        std::int64_t length_;
    };

    RequestBody() = default;
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    void appendBytes(std::string_view bytes);
    // Opens the file now and appends its whole present length. False, and nothing appended,
    // when it cannot be opened for reading or is not a regular file.
    bool appendFile(const std::string& path);
    void appendFile(std::shared_ptr<const File> file);

    std::int64_t length() const { return length_; }

    // Copies up to `size` bytes from `offset` into `out`. The number copied; 0 at the end; -1
    // when a file no longer holds the bytes it had when it was added (shrunk, unreadable).
    std::int64_t readAt(std::int64_t offset, char* out, std::size_t size) const;
    // The whole body; false when a file could not be read to the length it had.
    bool readAll(std::string& out) const;

  private:
    struct Piece {
        std::int64_t offset = 0;  // where the piece starts in the body
        std::int64_t length = 0;
        std::string bytes;                 // a bytes piece
        std::shared_ptr<const File> file;  // a file piece
    };

    std::vector<Piece> pieces_;
    std::int64_t length_ = 0;
};

}  // namespace md
