/*
 * Lists the videos that can be exported and runs the export. Checked entries are handed to the
 * store by saveToPhotos, each report comes back to videoDidFinishSaving, and the last one reloads
 * the list and closes the box. The entry's flag carries the state of the run: kChecked means
 * waiting, kSavedToPhotos means reported.
 */
#include "files/ExportViewController.h"

#include "files/BusyFiles.h"
#include "files/FileUtils.h"

namespace md {

ExportViewController::ExportViewController(Context context) : context_(std::move(context)) {
    reloadFiles();
}

// Store callbacks and posted reloads hold a plain this; ending the liveness makes their watch
// fail, so they return without touching the dead object.
ExportViewController::~ExportViewController() { liveness_.end(); }

bool ExportViewController::isBusy(const FileInfo& entry) const {
    return BusyFiles::isFileBusy(entry, context_.activeDownloads);
}

void ExportViewController::reloadFiles() {
    files_ = FileInfo::readFromDir(context_.currentDirectory, context_.documentsDirectory);
    // The flag test drops the ".." entry, which readFromDir marks kNavigation.
    std::erase_if(files_, [this](const FileInfo& entry) {
        return entry.flag != FileInfo::kPlain || entry.isDir || isBusy(entry) ||
               entry.isIncompleteDownload() || !context_.store.isCompatible(entry.fullPath());
    });
    for (FileInfo& entry : files_) entry.flag = FileInfo::kPlain;
    changed();
}

ExportTableViewCell ExportViewController::cellForRow(size_t index) {
    return ExportTableViewCell::forEntry(files_, index, this);
}

void ExportViewController::cellChecked(int tag, bool checked) {
    if (ExportTableViewCell::applyCheck(files_, tag, checked)) changed();
}

void ExportViewController::saveToPhotos() {
    bCancel_ = false;
    savingBoxVisible_ = true;
    changed();
    for (const FileInfo& entry : files_) {
        if (bCancel_) break;
        if (entry.flag != FileInfo::kChecked || pending_.count(entry.fullPath()) || isBusy(entry))
            continue;
        std::string path = entry.fullPath();
        if (!context_.store.isCompatible(path)) continue;
        // Recorded before the hand-over, so that the report finds the path to erase however soon
        // it comes.
        pending_.insert(path);
        context_.store.saveVideo(path, [this, watch = liveness_.watch(), path](bool ok) {
            if (watch) videoDidFinishSaving(path, ok);
        });
    }
}

void ExportViewController::videoDidFinishSaving(const std::string& fullPath, bool ok) {
    pending_.erase(fullPath);
    for (FileInfo& entry : files_) {
        if (entry.fullPath() != fullPath) continue;
        // The entry's own path: the pane may show another folder by now.
        if (ok && deleteAfterSwitch) FileUtils::deleteFile(entry.name, entry.path);
        // Set whether or not the save succeeded, because the loop below takes a checked entry as
        // still waiting.
        entry.flag = FileInfo::kSavedToPhotos;
    }
    changed();
    // With three checked videos the first two reports return here and the third ends the run.
    for (const FileInfo& entry : files_)
        if (entry.flag == FileInfo::kChecked) return;
    context_.runLoop.post([this, watch = liveness_.watch()] {
        if (watch) reloadFiles();
    });
    // The box stays for one more second. Its dismissal goes through cancelSavingBox, which sets
    // bCancel_ again; the next saveToPhotos clears it.
    dismissTimer_ = ScopedTimer(context_.runLoop,
                                context_.runLoop.schedule(1.0, [this] { dismissAlertView(); }));
    bCancel_ = false;
}

void ExportViewController::cancelSavingBox() {
    savingBoxVisible_ = false;
    bCancel_ = true;
    changed();
}

void ExportViewController::dismissAlertView() {
    if (!savingBoxVisible_) return;
    // Any dismissal of the box counts as its cancel.
    cancelSavingBox();
}

void ExportViewController::changed() {
    if (onChange) onChange();
}

}  // namespace md
