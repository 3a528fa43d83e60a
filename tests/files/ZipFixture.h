#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/ZipArchiveDelegate.h"

namespace md::test {

// One entry of a test archive. The name is written byte for byte, so hostile and non-UTF-8
// names can be made.
struct ZipEntrySpec {
    std::string name;
    std::string content;
    bool stored = false;  // method 0 instead of deflate
    int year = 2020, month = 1, day = 2, hour = 3, minute = 4, second = 5;  // local time
    unsigned long externalAttributes = 0;
    unsigned long versionMadeBy = 0;  // high byte 3: the attributes are Unix mode bits
    bool utf8Flag = false;            // general purpose bit 11
    // Not empty: stored with the traditional zip encryption, the password check byte taken
    // from the checksum (Info-ZIP takes it from the time instead; see the password test).
    std::string password;
    // Set: an extended-time ("UT") field with this modification time, seconds since 1970 UTC.
    std::optional<std::int64_t> unixTime;
};

// A symbolic link entry as Unix zip tools write it: the link text is the content.
ZipEntrySpec symlinkEntry(const std::string& name, const std::string& target);

// Writes the archive with minizip's zip API; false on any error.
bool writeZip(const std::string& path, const std::vector<ZipEntrySpec>& entries);

// Compressible but not trivial bytes.
std::string patternedBytes(size_t size, unsigned seed);

// Records what the archive reports; answers overwrite questions from a list of paths to keep.
class RecordingZipDelegate : public ZipArchiveDelegate {
  public:
    void ExtractedCount(std::int32_t count) override { this->count = count; }
    void ExtractedUpdate(const std::string& name) override { updates.push_back(name); }
    bool OverWriteOperation(const std::string& path) override;
    void ErrorMessage(const std::string& message) override { errors.push_back(message); }

    std::int32_t count = -1;
    std::vector<std::string> updates;
    std::vector<std::string> errors;
    std::vector<std::string> asked;
    std::vector<std::string> keep;  // paths answered false
};

}  // namespace md::test
