#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/CredentialStore.h"

namespace md {

// The credential store of last resort: a small JSON object of texts in a file only its owner
// may read. The file is mode 0600 from its creation on, whatever the umask; every change
// replaces it whole and atomically; a file found readable by others is tightened back to 0600
// before it is read; a file another user owns (or that is no plain file) is ignored, as if it
// were not there, and replaced by the next change.
//
// Blocking file calls: worker thread, one call at a time.
class FileCredentialStore final : public CredentialStore {
  public:
    // The most the file may hold; a larger one reads as damaged.
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;

    explicit FileCredentialStore(std::string path) : path_(std::move(path)) {}

    Credential get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;

    const std::string& path() const { return path_; }

  private:
    using Entries = std::map<std::string, std::string, std::less<>>;
    // None when the file exists but cannot be read (the store is unavailable); a missing,
    // ignored or damaged file reads as empty.
    std::optional<Entries> read() const;
    bool write(const Entries& entries) const;

    std::string path_;
};

}  // namespace md
