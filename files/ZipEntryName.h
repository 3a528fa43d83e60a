#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace md {

// Turns the raw name bytes of a zip entry into a relative path that cannot leave the folder it
// is extracted into. Stateless; callable from any thread.
class ZipEntryName {
  public:
    // The name as UTF-8: kept as it is when it is valid UTF-8, otherwise read as the zip format's
    // legacy code page (IBM 437), which maps every byte, so decoding never fails. The text ends
    // at the first zero byte, which no file name can hold.
    static std::string decode(std::string_view raw);

    // True when the decoded name ends with "/" or "\": the entry is a folder.
    static bool namesFolder(std::string_view name);

    // The path components below the target folder, with "\" read as a separator and empty and
    // "." components dropped. nullopt for an absolute name or one with a ".." component: such
    // an entry must be skipped. An empty vector names the target folder itself.
    static std::optional<std::vector<std::string>> components(std::string_view name);

    // The shared strict UTF-8 check, kept here for the name rules that read it.
    static bool isValidUtf8(std::string_view text);
};

}  // namespace md
