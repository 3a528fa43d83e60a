#pragma once

#include <string>

#include "files/FileInfo.h"
#include "files/RenameFileDelegate.h"
#include "platform/UI.h"

namespace md {

// The file rename dialog as view state: the name and extension fields. The new name is one
// name component in the entry's own folder; an existing entry is never replaced. Main thread.
class RenameFileViewController {
  public:
    // The entry must lie in `documentsDirectory`, which the rename never leaves.
    RenameFileViewController(UI& ui, FileInfo fileInfo, std::string documentsDirectory,
                             RenameFileDelegate& renameDelegate);

    const FileInfo& fileInfo() const { return fileInfo_; }
    std::string filename;
    std::string extension;

    // Confirm (or Return in the name field).
    void doRename();
    void doCancel();

  private:
    UI& ui_;
    FileInfo fileInfo_;
    std::string documentsDirectory_;
    RenameFileDelegate& renameDelegate_;
};

}  // namespace md
