/*
 * Builds a body as an ordered list of pieces and answers reads by position over it. Each new piece
 * starts at the current total length, so offsets rise without gaps, and readAt depends on that for
 * its binary search. One read serves at most one piece, so callers loop as readAll does.
 */
#include "platform/RequestBody.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace md {

std::shared_ptr<const RequestBody::File> RequestBody::File::open(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // turn it down.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    // Asks the open descriptor, not the path, so type and length belong to the very file that will
    // be read.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const File>(new File(fd, info.st_size));
}

RequestBody::File::~File() { ::close(fd_); }

std::int64_t RequestBody::File::readAt(std::int64_t offset, char* out, std::size_t size) const {
    if (offset < 0) return -1;
    if (offset >= length_ || size == 0) return 0;
    // Capped at the length taken on opening: bytes added to the file later are not sent.
    std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(length_ - offset, std::int64_t(size)));
    for (;;) {
        ssize_t n = ::pread(fd_, out, wanted, offset);
        if (n < 0 && errno == EINTR) continue;
        // Fewer bytes than the length announced: a receiver would take the next part's bytes
        // for this file's, so the body cannot go on.
        if (n <= 0) return -1;
        return n;
    }
}

void RequestBody::appendBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    // Runs of small texts (part headers, delimiters) become one piece.
    if (!pieces_.empty() && !pieces_.back().file) {
        pieces_.back().bytes.append(bytes);
        pieces_.back().length += static_cast<std::int64_t>(bytes.size());
    } else {
        Piece piece;
        piece.offset = length_;
        piece.length = static_cast<std::int64_t>(bytes.size());
        piece.bytes = std::string(bytes);
        pieces_.push_back(std::move(piece));
    }
    length_ += static_cast<std::int64_t>(bytes.size());
}

bool RequestBody::appendFile(const std::string& path) {
    std::shared_ptr<const File> file = File::open(path);
    if (!file) return false;
    appendFile(std::move(file));
    return true;
}

// A null or empty file adds no piece, so appending an empty file by path still returns true.
void RequestBody::appendFile(std::shared_ptr<const File> file) {
    if (!file || file->length() == 0) return;
    Piece piece;
    piece.offset = length_;
    piece.length = file->length();
    piece.file = std::move(file);
    length_ += piece.length;
    pieces_.push_back(std::move(piece));
}

std::int64_t RequestBody::readAt(std::int64_t offset, char* out, std::size_t size) const {
    if (offset < 0) return -1;
    if (offset >= length_ || size == 0) return 0;
    // Finds the first piece that starts after the offset; the one before it holds the offset. With
    // pieces at 0 (10 bytes) and 10 (100 bytes), offset 10 gives the end, so the second piece is
    // read from 0. The first piece starts at 0, so there is always one before.
    auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                  [](std::int64_t at, const Piece& p) { return at < p.offset; });
    const Piece& piece = *(after - 1);
    std::int64_t within = offset - piece.offset;
    if (piece.file) return piece.file->readAt(within, out, size);
    std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(piece.length - within, std::int64_t(size)));
    std::memcpy(out, piece.bytes.data() + within, wanted);
    return static_cast<std::int64_t>(wanted);
}

bool RequestBody::readAll(std::string& out) const {
    // Sized in advance; after a failure the unread tail stays zero bytes.
    out.assign(static_cast<std::size_t>(length_), '\0');
    std::int64_t at = 0;
    while (at < length_) {
        std::int64_t n = readAt(at, out.data() + at, static_cast<std::size_t>(length_ - at));
        if (n <= 0) return false;
        at += n;
    }
    return true;
}

}  // namespace md
