#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace md {

// Turns names that come from outside (a server's suggested name, the last component of an
// address, a name typed by the user) into names that stay inside the target folder. Stateless;
// callable from any thread.
class DownloadFileName {
  public:
    // The file system's limit for one name, in bytes.
    static constexpr size_t kMaxNameBytes = 255;
    // What a name becomes when nothing usable is left of it.
    static constexpr const char* kFallbackName = "download";

    // No "/" or "\" (replaced by "_"), no NUL or other control character (replaced by "_"),
    // no invalid UTF-8 (each bad byte becomes "_"), no leading dots or spaces (no "..", no
    // hidden files), no trailing spaces; at most kMaxNameBytes bytes, cut on a character
    // boundary and keeping the extension. Empty afterwards: kFallbackName.
    static std::string clean(std::string_view raw);
    // At most `limit` bytes: the part before the extension is shortened on a UTF-8 boundary;
    // an extension too long to keep is cut with the rest.
    static std::string fit(std::string_view name, size_t limit);
    // A name not yet used in `directory` for the cleaned name ("name-N.ext" when taken), still
    // within kMaxNameBytes once the counter is added.
    static std::string unusedName(std::string_view cleaned, const std::string& directory);
    // The extension of a name, without the dot; empty when none.
    static std::string extension(std::string_view name);
};

}  // namespace md
