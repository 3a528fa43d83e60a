/*
 * Keeps the current folder's movies with a tick on each and passes the ticked ones to the host for
 * playing. open fills the list before the chooser is presented, cellChecked changes the ticks, and
 * playFiles closes the chooser and starts the batch from a later run loop task.
 */
#include "playback/BatchPlayViewController.h"

#include "files/BusyFiles.h"
#include "files/CurrentDirectory.h"
#include "files/FileUtils.h"
#include "platform/RunLoop.h"

namespace md {

BatchPlayViewController::BatchPlayViewController(RunLoop& loop, const CurrentDirectory& currentDir,
                                                 std::string documentsDirectory, Host& host)
    : loop_(loop),
      currentDir_(currentDir),
      documentsDirectory_(std::move(documentsDirectory)),
      host_(host) {}

// A batch task may still be queued; this makes its watch fail.
BatchPlayViewController::~BatchPlayViewController() { liveness_.end(); }

void BatchPlayViewController::changed() {
    if (onChange) onChange();
}

void BatchPlayViewController::open() {
    reloadFiles();
    host_.presentBatchChooser();
}

void BatchPlayViewController::reloadFiles() {
    files_ = FileInfo::readFromDir(currentDir_.get(), FileInfo::kFilesOnly, documentsDirectory_);
    const auto jobs = host_.activeDownloadFiles();
    std::erase_if(files_, [&](const FileInfo& entry) {
        return BusyFiles::isFileBusy(entry, jobs) || !FileUtils::isMovieFile(entry.name);
    });
    // Every row starts unticked, so a reload drops earlier ticks.
    for (FileInfo& entry : files_) entry.flag = FileInfo::kPlain;
    changed();
}

ExportTableViewCell BatchPlayViewController::cellForRow(std::size_t index) {
    return ExportTableViewCell::forEntry(files_, index, this);
}

void BatchPlayViewController::cellChecked(int tag, bool checked) {
    if (ExportTableViewCell::applyCheck(files_, tag, checked)) changed();
}

void BatchPlayViewController::playFiles() {
    // Copies, because files_ may be reloaded before the posted task runs.
    std::vector<FileInfo> chosen;
    for (const FileInfo& entry : files_)
        if (entry.flag == FileInfo::kChecked) chosen.push_back(entry);
    host_.dismissBatchChooser();
    loop_.post([this, watch = liveness_.watch(), chosen = std::move(chosen)]() mutable {
        // Tested when the task runs, before `this` is used.
        if (watch) host_.batchPlay(std::move(chosen));
    });
}

void BatchPlayViewController::doCancel() { host_.doInfoDone(); }

}  // namespace md
