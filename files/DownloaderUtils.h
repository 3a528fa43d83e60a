#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/CurrentDirectory.h"
#include "files/FileHandle.h"

namespace md {

// The FileUtils operations with the folder fixed to the current directory at the moment of each
// call. The current directory must outlive this object.
class DownloaderUtils {
  public:
    explicit DownloaderUtils(const CurrentDirectory& currentDir) : currentDir_(currentDir) {}

    std::string currentDirectory() const { return currentDir_.get(); }
    std::string generateFilename(std::string_view name) const;
    std::optional<FileHandle> createTheFile(std::string_view name) const;
    std::optional<FileHandle> openTheFile(std::string_view name) const;
    void deleteFile(std::string_view name) const;

  private:
    const CurrentDirectory& currentDir_;
};

}  // namespace md
