#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/FileHandle.h"

namespace md {

// File-type tests by extension, collision-free names, file creation and the length-prefixed
// string record of the state files. Stateless; callable from any thread.
class FileUtils {
  public:
    static bool isMusicFile(std::string_view name);
    static bool isMovieFile(std::string_view name);
    // Exact comparisons: callers pass the extension upper-cased.
    static bool isMusicExt(std::string_view ext);
    static bool isMovieExt(std::string_view ext);
    static bool isZipFile(std::string_view name);

    // Upper-cased text after the last dot of the name's last component; empty when none.
    static std::string upperExtension(std::string_view name);

    // A name (not a path) that does not exist in `directory` yet: "base-N.ext" for N = 1, 2, …
    static std::string generateFilename(std::string_view name, const std::string& directory);
    // The `counter`th of those names: "base-N.ext"; the name itself for 0.
    static std::string numberedName(std::string_view name, std::uint64_t counter);
    // Creates or empties the file and opens it for writing at offset 0.
    static std::optional<FileHandle> createTheFile(std::string_view name,
                                                   const std::string& directory);
    // Opens an existing file for appending.
    static std::optional<FileHandle> openTheFile(std::string_view name,
                                                 const std::string& directory);
    // Removes a file, or a folder with everything in it; failures are ignored.
    static void deleteFile(std::string_view name, const std::string& directory);

    // One length-prefixed string record: 4-byte native signed length (UTF-8 bytes + 1), the
    // bytes, a zero byte. An absent string is written as length 0.
    static bool write(int fd, const std::optional<std::string>& text);
    // A negative length or one beyond the end of the file reads as empty and leaves the
    // descriptor at the end of the file, so the following reads end too.
    static std::string readString(int fd);
};

}  // namespace md
