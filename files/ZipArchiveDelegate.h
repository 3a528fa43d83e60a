#pragma once

#include <cstdint>
#include <string>

namespace md {

// What a ZipArchive tells its delegate while it extracts. Every operation is optional: the
// defaults do nothing and let an existing file be replaced. Called on the thread that runs the
// archive (the extraction worker), never on the main thread by the archive itself.
class ZipArchiveDelegate {
  public:
    virtual ~ZipArchiveDelegate() = default;

    // The archive was opened; `count` entries (files and folders) as its directory records them.
    virtual void ExtractedCount(std::int32_t count) { (void)count; }
    // An entry is about to be written; `name` is the last component of its path.
    virtual void ExtractedUpdate(const std::string& name) { (void)name; }
    // Asked only when extracting without overwrite and `path` exists; true replaces it.
    virtual bool OverWriteOperation(const std::string& path) {
        (void)path;
        return true;
    }
    // Why the archive cannot be opened, or, once an extraction has ended, what it left out
    // (one message listing every entry with its reason).
    virtual void ErrorMessage(const std::string& message) { (void)message; }
};

}  // namespace md
