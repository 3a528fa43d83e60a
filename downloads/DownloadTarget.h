#pragma once

#include <optional>
#include <string>

#include "files/FileHandle.h"

namespace md {

struct UrlResponse;

// Names and creates the file a download writes. Names from outside (the address, the server's
// suggestion, the user's "Save As") are cleaned first, so a file never lands outside its
// folder. Stateless; callable from any thread.
class DownloadTarget {
  public:
    // A file this call created, open for writing.
    struct Created {
        FileHandle handle;
        std::string name;
    };

    // The last component of an address (already escaped), cleaned: the name a job gives itself
    // before the server answers.
    static std::string nameInAddress(const std::string& address);
    // That name, made unused in `dir`: what a fresh transfer shows until the server answered.
    static std::string provisionalName(const std::string& address, const std::string& dir);
    // The name to create once the server answered: the preferred name (from "Save As") with
    // the extension of the suggested name, or one for its content type when that has none;
    // else the suggested name so extended; else `current`.
    static std::string answeredName(const UrlResponse& response, const std::string& current,
                                    const std::optional<std::string>& preferred);
    // Creates the file exclusively under the first unused name for `candidate` in `dir`: a file
    // that appeared under a chosen name meanwhile is never truncated, the next free name is
    // taken instead. None when the file system refuses; errno then says why.
    static std::optional<Created> create(const std::string& dir, const std::string& candidate);
    // The file a job created, opened at its start (`truncate`) or for appending. Never
    // creates; none (errno set) when it is gone or cannot be opened.
    static std::optional<FileHandle> openExisting(const std::string& path, bool truncate);
};

}  // namespace md
