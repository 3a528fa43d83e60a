#pragma once

#include <functional>
#include <optional>
#include <string>

#include "files/FileInfo.h"
#include "platform/UI.h"

namespace md {

// The folder dialog as view state: creates a folder in the current folder, or renames
// `fileInfo` when one is given. Main thread.
class CreateFolderViewController {
  public:
    struct Context {
        UI& ui;
        std::string documentsDirectory;
        std::string currentDirectory;
        // Ends the pane's mode, re-reads its listing and closes this dialog.
        std::function<void()> doInfoDone;
        // Whether the folder being renamed is busy now (and says so); may be empty.
        std::function<bool(const FileInfo&)> isFolderBusy;
    };

    CreateFolderViewController(Context context, std::optional<FileInfo> fileInfo);

    const std::optional<FileInfo>& fileInfo() const { return fileInfo_; }
    const std::string& title() const { return title_; }
    const std::string& confirmTitle() const { return confirmTitle_; }
    std::string folderName;

    // Confirm (or Return in the field).
    void doFolderRename();
    void doCancel();

  private:
    Context context_;
    std::optional<FileInfo> fileInfo_;
    std::string title_;
    std::string confirmTitle_;
};

}  // namespace md
