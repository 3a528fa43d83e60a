#pragma once

#include <string>
#include <string_view>

namespace md {

// What a stream's media is, told from its first bytes rather than from segment names, which
// packagers choose freely (".cmfv", ".m4v", none at all). Stateless; any thread.
class SegmentKind {
  public:
    // "ts" (MPEG-TS sync bytes), "mp4" (an ISO box: ftyp, styp, moof, moov, sidx…), "aac"
    // (ADTS) or "mp3" (MPEG audio), looking past ID3 tags as packed sound starts with; "" when
    // the bytes are none of these.
    static std::string extensionOf(std::string_view head);
    // The same for the start of a file; "" when it cannot be read.
    static std::string extensionOfFile(const std::string& path);
};

}  // namespace md
