/*
 * Forwards each operation on a file name to FileUtils with the folder read at that call, so two
 * calls in a row may act in different folders if the current directory is set between them.
 */
#include "files/DownloaderUtils.h"

#include "files/FileUtils.h"

namespace md {

std::string DownloaderUtils::generateFilename(std::string_view name) const {
    return FileUtils::generateFilename(name, currentDir_.get());
}

std::optional<FileHandle> DownloaderUtils::createTheFile(std::string_view name) const {
    return FileUtils::createTheFile(name, currentDir_.get());
}

std::optional<FileHandle> DownloaderUtils::openTheFile(std::string_view name) const {
    return FileUtils::openTheFile(name, currentDir_.get());
}

void DownloaderUtils::deleteFile(std::string_view name) const {
    FileUtils::deleteFile(name, currentDir_.get());
}

}  // namespace md
