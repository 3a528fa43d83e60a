#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/ExportCellCheckedDelegate.h"
#include "files/ExportTableViewCell.h"
#include "files/FileInfo.h"
#include "files/FilesPaneHost.h"
#include "platform/Liveness.h"

namespace md {

class CurrentDirectory;
class RunLoop;

// The batch play chooser as view state: the current folder's movies with check boxes; Play
// hands the ticked ones, in list order, to batch play. Main thread only; the ports and the host
// must outlive it.
class BatchPlayViewController final : public ExportCellCheckedDelegate {
  public:
    // The modal screen of the chooser.
    static constexpr const char* kScreen = "batch play";

    class Host {
      public:
        virtual ~Host() = default;
        // Files that running downloads are writing: not offered.
        virtual std::vector<FilesPaneHost::ActiveFile> activeDownloadFiles() const = 0;
        virtual void presentBatchChooser() = 0;
        // Closes the chooser without a word (Play).
        virtual void dismissBatchChooser() = 0;
        // The chooser's cancel: the files pane's mode ends with it.
        virtual void doInfoDone() = 0;
        virtual void batchPlay(std::vector<FileInfo> files) = 0;
    };

    BatchPlayViewController(RunLoop& loop, const CurrentDirectory& currentDir,
                            std::string documentsDirectory, Host& host);
    ~BatchPlayViewController() override;

    // Lists the folder and presents the chooser.
    void open();
    void reloadFiles();
    std::size_t rowCount() const { return files_.size(); }
    ExportTableViewCell cellForRow(std::size_t index);
    void cellChecked(int tag, bool checked) override;
    void playFiles();
    void doCancel();
    const std::vector<FileInfo>& files() const { return files_; }

    // Runs after each change; for the front end.
    std::function<void()> onChange;

  private:
    void changed();

    RunLoop& loop_;
    const CurrentDirectory& currentDir_;
    std::string documentsDirectory_;
    Host& host_;
    std::vector<FileInfo> files_;
    Liveness liveness_;
};

}  // namespace md
