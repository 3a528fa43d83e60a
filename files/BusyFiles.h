#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/FileInfo.h"
#include "files/FilesPaneHost.h"

namespace md {

// Which entries are in use by a download or an extraction, so that nothing deletes, renames or
// offers them meanwhile. Paths and names are compared without regard to case.
class BusyFiles {
  public:
    // A job writes this very file: same name, same folder.
    static bool isFileBusy(const FileInfo& entry,
                           const std::vector<FilesPaneHost::ActiveFile>& jobs);
    // A job writes at or below the folder, or the running extraction writes there.
    static bool isFolderBusy(const std::string& folder,
                             const std::vector<FilesPaneHost::ActiveFile>& jobs,
                             const std::optional<std::string>& extractionFolder);
    // The index of the first job writing the entry, or nothing.
    static std::optional<size_t> jobFor(const FileInfo& entry,
                                        const std::vector<FilesPaneHost::ActiveFile>& jobs);
};

}  // namespace md
