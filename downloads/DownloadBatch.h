#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace md {

class FileDownload;
class ResolutionChain;

// A numbered batch of downloads, as a playlist turns into one.
struct DownloadBatch {
    struct Entry {
        std::string url;
        // Sent as the "Cookie" header; none lets the cookie store speak for the address.
        std::optional<std::string> cookie;
    };

    std::vector<Entry> entries;
    std::optional<std::string> referer;
    // Base name: the entries are named "-1", "-2", … after it. None: named from their answers.
    std::optional<std::string> name;
    // The folder every entry creates its file in, whatever folder is current when it answers.
    // None: the current folder of that moment.
    std::optional<std::string> folder;
    // The chain the entries belong to, when a playlist of that chain listed them; none starts a
    // chain for each entry.
    std::shared_ptr<ResolutionChain> chain;
    // Told the job of each entry (by its index) as it is created, or null when the entry is
    // dropped from the queue without ever starting. May be empty.
    std::function<void(std::size_t index, const std::shared_ptr<FileDownload>& job)> started;
};

}  // namespace md
