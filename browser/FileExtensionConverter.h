#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace md {

class SettingsStore;

// Which file extensions are downloads and what MIME type an extension has. Stateless class
// operations; callable from any thread (the settings store is thread-safe).
class FileExtensionConverter {
  public:
    // The MIME type of the download-type table's row for the lower-cased extension;
    // "application/octet-stream" when it has none.
    static std::string toMIMEType(std::string_view ext);
    // True for an extension of the download-type table, or one of the user's extra extensions
    // (the "fileExtensions" setting, read afresh), compared in lower case.
    static bool supportedExtension(SettingsStore& settings, std::string_view ext);
    // Splits text into extension parts at every character that is not a letter or a digit
    // (".MP3, flv ;OGG" gives "MP3", "flv", "OGG"); empty parts are kept. The settings screen
    // parses the user's list with the same rule.
    static std::vector<std::string> getFileExtensions(std::string_view text);
};

}  // namespace md
