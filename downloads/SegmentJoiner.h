#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "downloads/SegmentCipher.h"

namespace md {

// Joins the segment files of a stream into one file, in order: MPEG-TS segments end to end are
// one valid stream, and fragmented MP4 is its init segment followed by its fragments. Encrypted
// segments are decrypted on the way.
//
// join() blocks: run it on a worker thread. The progress callback runs on that thread.
class SegmentJoiner {
  public:
    struct Part {
        std::string path;
        // AES-128-CBC key and IV of an encrypted segment; none for a plain one.
        std::optional<SegmentCipher::Block> key;
        SegmentCipher::Block iv{};
    };

    enum class Result { Joined, ReadFailed, WriteFailed, DecryptFailed, Cancelled };

    // Fraction of the input bytes done, 0…1; called at most about a hundred times.
    using Progress = std::function<void(double fraction)>;

    // Writes the parts into `outputPath`, which must not exist yet (it is created exclusively,
    // so nothing that appeared under that name is ever overwritten). On any result but Joined
    // the output is removed again. `stop` (may be null) is read between chunks.
    static Result join(const std::vector<Part>& parts, const std::string& outputPath,
                       const Progress& progress = {}, const std::atomic<bool>* stop = nullptr);

    static const char* describe(Result result);
};

}  // namespace md
