#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "files/ExportCellCheckedDelegate.h"
#include "files/ExportTableViewCell.h"
#include "files/FileInfo.h"
#include "files/FilesPaneHost.h"
#include "platform/Liveness.h"
#include "platform/MediaStore.h"
#include "platform/RunLoop.h"

namespace md {

// The export screen as view state: the compatible videos of the current folder with check
// boxes, the delete switch, and the "saving" box while a run waits for the store. Main thread.
class ExportViewController final : public ExportCellCheckedDelegate {
  public:
    static constexpr const char* kSavingTitle = "Saving to Videos folder";
    static constexpr const char* kSavingMessage =
        "Please wait while the files are saved to the Videos folder";

    struct Context {
        RunLoop& runLoop;
        MediaStore& store;
        std::string documentsDirectory;
        std::string currentDirectory;
        std::vector<FilesPaneHost::ActiveFile> activeDownloads;
    };

    explicit ExportViewController(Context context);
    ~ExportViewController() override;

    const std::vector<FileInfo>& files() const { return files_; }
    size_t rowCount() const { return files_.size(); }
    ExportTableViewCell cellForRow(size_t index);
    bool deleteAfterSwitch = false;
    bool savingBoxVisible() const { return savingBoxVisible_; }
    bool bCancel() const { return bCancel_; }

    void reloadFiles();
    // Save: starts a run.
    void saveToPhotos();
    // "Cancel" in the saving box: only the box goes; saves already handed over go on.
    void cancelSavingBox();
    void dismissAlertView();
    void cellChecked(int tag, bool checked) override;

    // Runs after each change batch; for the front end.
    std::function<void()> onChange;

  private:
    bool isBusy(const FileInfo& entry) const;
    void videoDidFinishSaving(const std::string& fullPath, bool ok);
    void changed();

    Context context_;
    std::vector<FileInfo> files_;
    // Videos handed to the store whose report has not come yet: a second Save must not hand
    // them over again.
    std::set<std::string> pending_;
    bool savingBoxVisible_ = false;
    bool bCancel_ = false;
    ScopedTimer dismissTimer_;
    Liveness liveness_;
};

}  // namespace md
