#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/CreateFolderViewController.h"
#include "files/CurrentDirectory.h"
#include "files/ExportViewController.h"
#include "files/FileInfo.h"
#include "files/FilesPaneHost.h"
#include "files/MoveViewController.h"
#include "files/RenameFileDelegate.h"
#include "files/RenameFileViewController.h"
#include "files/TrashFlow.h"
#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/MediaStore.h"
#include "platform/MountTable.h"
#include "platform/RunLoop.h"
#include "platform/UI.h"

namespace md {

// The files pane as view state: the listing of the current folder as table rows, the header
// and footer, the edit modes, the action sheet and the dialogs it opens. Owned by the main
// screen, which implements FilesPaneHost and draws a progress row for each row that shows a
// download. Main thread only.
class FilesPane final : public RenameFileDelegate {
  public:
    enum EDIT_ENUM : std::int32_t {
        EDIT_NONE = 0,
        EDIT_EXPORT = 1,
        EDIT_RENAME = 2,
        EDIT_MOVE = 3,
        EDIT_DELETE = 4,
        EDIT_CREATE_FOLDER = 5,
        EDIT_BATCH_PLAY = 6,
    };
    static constexpr int kActionSheetTag = 3;
    static constexpr int kFolderAlertTagBase = 10000;
    static constexpr double kNewFileSeconds = 1800;

    // One row as the table draws it.
    struct Row {
        static constexpr const char* kReuseIdentifier = "files cell";
        // Set when the row shows a download instead: the index of its job in the host's
        // active downloads list; the host binds the progress row to that job.
        std::optional<size_t> download;
        std::string title;
        std::string detail;
        bool detailRed = false;
        std::string icon;
        bool renameButton = false;  // in place of the icon, in rename mode
        bool editable = false;      // carries a delete control in delete mode
    };

    struct Ports {
        UI& ui;
        RunLoop& runLoop;
        const Clock& clock;
        MountTable& mountTable;
        MediaStore& mediaStore;
    };

    FilesPane(Ports ports, FilesPaneHost& host, std::string documentsDirectory,
              CurrentDirectory& currentDir);
    ~FilesPane() override;

    // The listing.
    void readDocumentsDir();
    void updateDownloadsTable();
    const std::vector<FileInfo>& files() const { return files_; }
    size_t rowCount() const { return files_.size(); }
    // Built when asked for, from the listing and the active downloads of the moment.
    Row row(size_t index) const;
    std::string headerText() const;
    std::string footerText() const;

    // "N Files" ("1 File") for a folder: its entries counted from the directory alone.
    static std::string folderDetail(const std::string& folder);

    // Mode and buttons.
    EDIT_ENUM currentEditing() const { return currentEditing_; }
    bool actionButtonEnabled() const { return actionButtonEnabled_; }
    bool cancelDownloadsButtonHidden() const { return cancelDownloadsButtonHidden_; }
    bool tableEditing() const { return tableEditing_; }
    bool extractionPanelVisible() const;

    // Taps and buttons.
    void didSelectRow(size_t index);
    bool isFileBusy(const FileInfo& entry, const std::string& title);
    bool isFolderBusy(const FileInfo& entry, const std::string& title);
    bool playFile(const FileInfo& entry);
    void doAction();
    // The action sheet doAction shows, for a front end that draws it itself (as a menu): the
    // table leaves editing and the action button is disabled until it is answered.
    Choice actionSheet();
    void doRenameDownloads();
    void renameFile(size_t index);
    // The same for the entry at `fullPath`: a row number goes stale when the folder is re-read
    // under an open menu or button, the entry's path does not. Nothing happens when the
    // listing no longer holds that entry.
    void renameFile(const std::string& fullPath);
    void doRenameClose() override;
    void saveToPhotos();
    void dissmissExportsViewController();
    void doInfoDone();
    // A swipe began on a row (the context menu's "Delete" stands for it): false, with the busy
    // alert raised, when the row's entry may not be deleted now (or has no delete control).
    bool willBeginEditingRow(size_t index);
    // The row's delete control (or the swipe's "Delete") was confirmed.
    void commitDelete(size_t index);
    void commitDelete(const std::string& fullPath);
    // The desktop's acts on chosen entries, named by path; an entry the listing no longer holds
    // is left out. Opening as a tap on its row does:
    void didSelectRow(const std::string& fullPath);
    // "Move to…": the move dialog opens on its folder chooser with these files checked.
    void moveEntries(const std::vector<std::string>& fullPaths);
    // Deleting to the trash with Undo, or for good after asking.
    TrashFlow& trash() { return *trash_; }
    // The listing's entry at `fullPath` (never ".."); null when it holds none.
    const FileInfo* entry(const std::string& fullPath) const;
    // The full path of the row's entry, for an action that outlives the row; empty for none.
    std::string entryPath(size_t index) const;
    // Files dropped onto the pane: each regular file is copied into the current folder under a
    // name free there; a copy that fails leaves nothing behind. Returns the copies' paths.
    std::vector<std::string> importFiles(const std::vector<std::string>& paths);
    // The front end brings the pane to the front.
    void viewWillAppear();

    // The dialogs while open (null otherwise); the front end draws the one that is set.
    RenameFileViewController* renameFileDialog() const { return renameFile_.get(); }
    CreateFolderViewController* folderDialog() const { return folderDialog_.get(); }
    MoveViewController* moveDialog() const { return moveDialog_.get(); }
    ExportViewController* exportScreen() const { return export_.get(); }

    // Runs after each change batch; for the front end.
    std::function<void()> onChange;

  private:
    void answerActionSheet(const ChoiceAnswer& answer);
    std::optional<size_t> indexOf(const std::string& fullPath) const;
    void deleteFolder(const std::string& fullPath, std::uint64_t device, std::uint64_t inode);
    void deleteEntry(const FileInfo& entry);
    void closeDialogs();
    MoveContext moveContext();
    void changed();

    Ports ports_;
    FilesPaneHost& host_;
    const std::string documentsDirectory_;
    CurrentDirectory& currentDir_;
    std::vector<FileInfo> files_;
    EDIT_ENUM currentEditing_ = EDIT_NONE;
    bool actionButtonEnabled_ = true;
    bool cancelDownloadsButtonHidden_ = true;
    bool tableEditing_ = false;
    std::unique_ptr<RenameFileViewController> renameFile_;
    std::unique_ptr<CreateFolderViewController> folderDialog_;
    std::unique_ptr<MoveViewController> moveDialog_;
    std::unique_ptr<ExportViewController> export_;
    std::unique_ptr<TrashFlow> trash_;
    Liveness liveness_;
};

}  // namespace md
