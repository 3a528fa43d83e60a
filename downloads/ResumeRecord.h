#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace md {

// What a partial download needs to continue after a quit, a crash or a power cut, kept in a
// small file beside the partial file (FileInfo::resumeRecordPath). Its presence marks the file
// as incomplete; it goes when the download completes, is cancelled or removed.
//
// The cookie is not kept: it may hold a login, and a file beside the download is no place for
// it. Any thread; each call reads or writes the file system at once.
struct ResumeRecord {
    std::string url;
    std::string referer;
    // The validators of the answer the bytes came from: a resumed request sends one as If-Range,
    // so that a changed file starts over instead of being spliced.
    std::string etag;
    std::string lastModified;
    // The whole file's size as the server gave it; -1 when it did not.
    std::int64_t length = -1;
    // Bytes of the file known to be written (synced) when the record was written.
    std::int64_t written = 0;

    // The If-Range value: the ETag when it is a strong one, else the Last-Modified date.
    std::string ifRange() const;

    static std::optional<ResumeRecord> read(const std::string& filePath);
    // Replaces the record atomically (temporary file, sync, rename): a crash leaves the old
    // record or the new one, never a torn one.
    bool write(const std::string& filePath) const;
    static void remove(const std::string& filePath);
    // The name of a partial file in `folder` whose record names `url`, if any.
    static std::optional<std::string> partialFileFor(const std::string& folder,
                                                     const std::string& url);
};

}  // namespace md
