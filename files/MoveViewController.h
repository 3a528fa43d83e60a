#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/ExportCellCheckedDelegate.h"
#include "files/ExportTableViewCell.h"
#include "files/FileInfo.h"
#include "files/FilesPaneHost.h"
#include "platform/UI.h"

namespace md {

class FoldersViewController;

// What the move dialog and its folder chooser work with. Main thread.
struct MoveContext {
    UI& ui;
    std::string documentsDirectory;
    std::string currentDirectory;
    // The active downloads as they are now.
    std::function<std::vector<FilesPaneHost::ActiveFile>()> activeDownloads;
    // Gives the moved files' resume positions their new keys (file paths, old → new).
    std::function<void(const std::vector<std::pair<std::string, std::string>>&)> filesMoved;
    // Ends the pane's mode, re-reads its listing and closes the dialog.
    std::function<void()> doInfoDone;
};

// The move dialog as view state: the files of the current folder with check boxes, and its
// navigation stack holding the folder chooser once "Move" was pressed. Main thread.
class MoveViewController final : public ExportCellCheckedDelegate {
  public:
    explicit MoveViewController(MoveContext context);
    ~MoveViewController() override;

    const std::vector<FileInfo>& files() const { return files_; }
    size_t rowCount() const { return files_.size(); }
    ExportTableViewCell cellForRow(size_t index);
    // The folder chooser on top of the navigation stack; null while the list is shown.
    FoldersViewController* moveToFoldersViewController() const { return folders_.get(); }

    void reloadFiles();
    void cellChecked(int tag, bool checked) override;
    void moveFiles();
    void doCancel();
    // The chooser is done: back to the list, without animation.
    void popFolders();

  private:
    MoveContext context_;
    std::vector<FileInfo> files_;
    std::unique_ptr<FoldersViewController> folders_;
};

// The target chooser: the documents folder ("Downloads") and every folder below it. Moving
// never replaces an entry: a file whose name is taken in the target stays where it is.
class FoldersViewController {
  public:
    static constexpr const char* kReuseIdentifier = "Cell";

    FoldersViewController(MoveContext& context, MoveViewController& parent, std::string directory,
                          std::vector<FileInfo> filesToMove);

    const std::string& directory() const { return directory_; }
    const std::vector<FileInfo>& filesToMove() const { return filesToMove_; }
    const std::vector<FileInfo>& folders() const { return folders_; }
    // Row titles: "Downloads", then relative paths such as "Music/Live".
    std::string titleForRow(size_t index) const;

    void viewWillAppear();
    void didSelectRow(size_t index);

  private:
    MoveContext& context_;
    MoveViewController& parent_;
    std::string directory_;
    std::vector<FileInfo> filesToMove_;
    std::vector<FileInfo> folders_;
};

}  // namespace md
