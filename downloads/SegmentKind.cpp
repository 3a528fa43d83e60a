#include "downloads/SegmentKind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace md {
namespace {

constexpr std::size_t kTsPacket = 188;
constexpr std::size_t kId3Header = 10;
// Enough for the ID3 tags packed sound starts with, and a TS packet after another.
constexpr std::size_t kHeadBytes = 64 << 10;
constexpr std::string_view kBoxes[] = {"ftyp", "styp", "moof", "moov", "sidx", "free", "mdat"};

unsigned char at(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

}  // namespace

std::string SegmentKind::extensionOf(std::string_view head) {
    if (head.size() >= 1 && at(head, 0) == 0x47 &&
        (head.size() <= kTsPacket || at(head, kTsPacket) == 0x47))
        return "ts";
    if (head.size() >= 8)
        for (std::string_view box : kBoxes)
            if (head.substr(4, 4) == box) return "mp4";
    // ID3 tags, one after another, each with a size of four 7-bit bytes.
    while (head.size() >= kId3Header && head.substr(0, 3) == "ID3") {
        std::size_t size = 0;
        for (std::size_t i = 6; i < kId3Header; ++i) size = size << 7 | (at(head, i) & 0x7F);
        size += kId3Header + ((at(head, 5) & 0x10) ? kId3Header : 0);
        if (size >= head.size()) return "";
        head.remove_prefix(size);
    }
    if (head.size() >= 2 && at(head, 0) == 0xFF && (at(head, 1) & 0xE0) == 0xE0) {
        // Layer bits 00 are ADTS; the others MPEG audio layers.
        if ((at(head, 1) & 0x06) == 0) return (at(head, 1) & 0x10) ? "aac" : "";
        return "mp3";
    }
    return "";
}

std::string SegmentKind::extensionOfFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string head(kHeadBytes, '\0');
    std::size_t filled = 0;
    while (filled < head.size()) {
        ssize_t got = ::read(fd, head.data() + filled, head.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    head.resize(filled);
    return extensionOf(head);
}

}  // namespace md
