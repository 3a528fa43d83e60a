/*
 * Lists the files of the current folder that no download is using, then moves the checked ones
 * into a folder picked from a second list. The check marks live in the dialog's listing; moveFiles
 * copies the checked entries into a chooser that the dialog owns, and a tap on a folder row there
 * does the moving. The new paths are reported first, then the chooser is destroyed, and last the
 * pane is told to finish. The chooser works through references to the dialog and its context, so
 * it must not outlive the dialog.
 */
#include "files/MoveViewController.h"

#include "files/BusyFiles.h"
#include "files/FileOperations.h"

namespace md {

MoveViewController::MoveViewController(MoveContext context) : context_(std::move(context)) {
    reloadFiles();
}

MoveViewController::~MoveViewController() = default;

// Replaces the listing as a whole, so marks set through cellChecked are not carried over.
void MoveViewController::reloadFiles() {
    // An unset callback counts as no active downloads.
    auto jobs = context_.activeDownloads ? context_.activeDownloads()
                                         : std::vector<FilesPaneHost::ActiveFile>{};
    files_ = FileInfo::readFromDir(context_.currentDirectory, FileInfo::kFilesOnly,
                                   context_.documentsDirectory);
    std::erase_if(files_, [&](const FileInfo& f) { return BusyFiles::isFileBusy(f, jobs); });
}

ExportTableViewCell MoveViewController::cellForRow(size_t index) {
    return ExportTableViewCell::forEntry(files_, index, this);
}

void MoveViewController::cellChecked(int tag, bool checked) {
    ExportTableViewCell::applyCheck(files_, tag, checked);
}

// With nothing checked the chooser still opens; picking a folder then moves nothing and closes the
// dialog as usual.
void MoveViewController::moveFiles() {
    std::vector<FileInfo> chosen;
    for (const FileInfo& entry : files_)
        if (entry.flag == FileInfo::kChecked) chosen.push_back(entry);
    folders_ = std::make_unique<FoldersViewController>(context_, *this, context_.currentDirectory,
                                                       std::move(chosen));
    folders_->viewWillAppear();
}

void MoveViewController::doCancel() {
    if (context_.doInfoDone) context_.doInfoDone();
}

void MoveViewController::popFolders() { folders_.reset(); }

FoldersViewController::FoldersViewController(MoveContext& context, MoveViewController& parent,
                                             std::string directory,
                                             std::vector<FileInfo> filesToMove)
    : context_(context),
      parent_(parent),
      directory_(std::move(directory)),
      filesToMove_(std::move(filesToMove)) {}

void FoldersViewController::viewWillAppear() {
    folders_.clear();
    // The root row carries its full path and a flag other than kPlain, which makes didSelectRow
    // take the path as it stands.
    FileInfo root;
    root.name = "Downloads";
    root.path = context_.documentsDirectory;
    root.isDir = true;
    root.flag = FileInfo::kNavigation;
    folders_.push_back(std::move(root));
    for (FileInfo& folder : FileInfo::readSubDirs(context_.documentsDirectory))
        folders_.push_back(std::move(folder));
}

std::string FoldersViewController::titleForRow(size_t index) const {
    return index < folders_.size() ? folders_[index].name : std::string();
}

void FoldersViewController::didSelectRow(size_t index) {
    if (index >= folders_.size()) return;
    const FileInfo& row = folders_[index];
    // A plain row holds a name relative to the documents folder: "Music/Live" becomes that
    // folder's path with "Music/Live" joined on.
    std::string target = row.flag != FileInfo::kPlain
                             ? row.path
                             : FileOperations::join(context_.documentsDirectory, row.name);
    auto jobs = context_.activeDownloads ? context_.activeDownloads()
                                         : std::vector<FilesPaneHost::ActiveFile>{};
    std::vector<std::pair<std::string, std::string>> moved;
    int failed = 0;
    for (const FileInfo& entry : filesToMove_) {
        std::string from = entry.fullPath();
        std::string to = FileOperations::join(target, entry.name);
        // A download may have started on the file since the list was shown.
        if (!BusyFiles::isFileBusy(entry, jobs) &&
            FileOperations::renameInside(from, to, context_.documentsDirectory)) {
            moved.emplace_back(from, to);
        } else {
            // One failure does not stop the rest, and the file stays out of the reported pairs.
            ++failed;
        }
    }
    if (context_.filesMoved) context_.filesMoved(moved);
    // From here `row` refers to a destroyed element and must not be used.
    folders_.clear();
    if (failed > 0) context_.ui.alert("Move Files", "Some files could not be moved.");
    // The context belongs to the dialog, which popFolders leaves alive; the local reference avoids
    // reading a member of the destroyed chooser.
    MoveContext& context = context_;
    // Popping destroys this chooser; nothing of it is touched afterwards.
    parent_.popFolders();
    if (context.doInfoDone) context.doInfoDone();
}

}  // namespace md
