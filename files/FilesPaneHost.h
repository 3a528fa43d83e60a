#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/FileInfo.h"

namespace md {

// What the files pane needs from the main screen that owns it. Main thread only.
class FilesPaneHost {
  public:
    // Folder and name of one job of the active downloads list.
    struct ActiveFile {
        std::string path;
        std::string fileName;
    };

    virtual ~FilesPaneHost() = default;

    // The jobs of the active downloads list, in list order (ended ones included until the list
    // refresh drops them).
    virtual std::vector<ActiveFile> activeDownloadFiles() const = 0;
    // The folder the running extraction writes into; nothing while none runs.
    virtual std::optional<std::string> extractionFolder() const = 0;

    // Resume positions: drop the record of `key` (with `below`, of every key that starts with
    // it), or give each moved file's record its new key; the list is saved after each call.
    virtual void dropPlayStates(const std::string& key, bool below) = 0;
    virtual void movePlayStates(const std::vector<std::pair<std::string, std::string>>& moves) = 0;

    // Opening a tapped file.
    virtual bool hideOpenIn() const = 0;
    virtual void askToConvert(const FileInfo& entry) = 0;
    virtual void askPlayOpenIn(const FileInfo& entry) = 0;
    virtual void playMusic(const FileInfo& entry) = 0;
    virtual void playVideo(const std::string& path) = 0;
    virtual void extractZip(const std::string& path) = 0;
    // The desktop's preview of the file; false when nothing can show it.
    virtual bool previewFile(const std::string& path) = 0;
    // The batch play chooser (its own screen).
    virtual void openBatchPlay() = 0;
    // Continues the incomplete download at `fullPath` (a partial file with its resume record).
    virtual void resumeDownload(const std::string& fullPath) { (void)fullPath; }
};

}  // namespace md
