/*
 * Keeps the listing of the current folder and turns it into table rows, and carries out what the
 * user does with them: open, play, delete, rename, move, export and import. The listing files_ is
 * rebuilt from disk and from the host's active downloads, so row numbers hold only until the next
 * re-read; the overloads taking a path look the row up afresh. The action sheet sets an editing
 * mode and opens a dialog where one is needed, and the closing methods reset the mode and buttons.
 * Deleting, renaming and selecting a file first ask whether a download is using the entry.
 */
#include "files/FilesPane.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "files/BusyFiles.h"
#include "files/DiskInfo.h"
#include "files/FileOperations.h"
#include "files/FileUtils.h"

namespace md {
namespace {

constexpr const char* kIncompleteDetail = "Incomplete — Resume";
constexpr const char* kBusyMessage = "Please wait while that file is being downloaded.";
constexpr const char* kPlayMovie = "Play Movie";
constexpr const char* kDeleteFile = "Delete File";
constexpr const char* kRenameFile = "Rename File";
constexpr std::uint64_t kMusicPreviewLimit = 1024;
constexpr std::uint64_t kMoviePreviewLimit = 20480;

// Entries directly inside a folder, counted from the directory alone (no attributes read).
int countEntries(const std::string& folder) {
    // unique_ptr skips its deleter for a null pointer, so closedir is not called when the folder
    // could not be opened; the count is then 0.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return 0;
    int count = 0;
    while (const struct dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") ++count;
    }
    return count;
}

// Tells the rows that lead to another folder from real entries. Delete, rename and path lookup
// refuse them, so a user cannot act on the parent folder through its row.
bool isNavigation(const FileInfo& entry) { return entry.isDir && entry.flag != FileInfo::kPlain; }

}  // namespace

// The documentsDirectory parameter is moved from, so trash_ must be given the member instead.
// Members are initialised in declaration order, which means documentsDirectory_ has to be declared
// before trash_.
FilesPane::FilesPane(Ports ports, FilesPaneHost& host, std::string documentsDirectory,
                     CurrentDirectory& currentDir)
    : ports_(ports),
      host_(host),
      documentsDirectory_(std::move(documentsDirectory)),
      currentDir_(currentDir),
      trash_(std::make_unique<TrashFlow>(TrashFlow::Ports{ports.ui, ports.runLoop, ports.clock},
                                         *this, host, documentsDirectory_)) {}

// Ends the watches held by callbacks still waiting in alerts and dialogs. They test their watch
// before using the pane, so a late answer does nothing.
FilesPane::~FilesPane() { liveness_.end(); }

void FilesPane::readDocumentsDir() {
    files_ = FileInfo::readFromDir(currentDir_.get(), documentsDirectory_);
    // A failed job keeps its row (reason, Retry, Remove) though it left no file.
    std::string current = currentDir_.get();
    for (const FilesPaneHost::ActiveFile& job : host_.activeDownloadFiles()) {
        // Only jobs saving directly into the shown folder get a row; one saving into a subfolder
        // does not.
        if (job.path != current || job.fileName.empty()) continue;
        FileInfo entry;
        entry.path = job.path;
        entry.name = job.fileName;
        // Asks jobFor with a list of just this job, so the same matching rule decides here and in
        // row(). A file already on disk for the job therefore does not get a second row.
        bool listed = std::any_of(files_.begin(), files_.end(), [&](const FileInfo& file) {
            return !file.isDir && BusyFiles::jobFor(file, {{job.path, job.fileName}});
        });
        if (!listed) files_.push_back(std::move(entry));
    }
}

void FilesPane::updateDownloadsTable() {
    readDocumentsDir();
    changed();
}

// The order of the cases matters. A running download wins over the file's own state, an incomplete
// file is caught before it could look finished, and navigation rows are handled before ordinary
// folders. An index past the end gives a blank row, as a view may ask with an outdated number.
FilesPane::Row FilesPane::row(size_t index) const {
    Row row;
    if (index >= files_.size()) return row;
    const FileInfo& entry = files_[index];
    row.title = entry.name;
    if (!entry.isDir) {
        row.download = BusyFiles::jobFor(entry, host_.activeDownloadFiles());
        // Returns with editable, detail and icon still at their defaults; the row is described by
        // its job alone.
        if (row.download) return row;
    }
    bool navigation = isNavigation(entry);
    row.editable = !navigation;
    if (entry.isIncompleteDownload()) {
        // Never shown as a finished file: a tap continues the download.
        row.detail = kIncompleteDetail;
        row.icon = "file.png";
        return row;
    }
    row.renameButton = !navigation && currentEditing_ == EDIT_RENAME;
    if (navigation) {
        row.detail = "Go back to the previous folder";
        row.icon = "upfolder.png";
        return row;
    }
    if (entry.isDir) {
        row.detail = folderDetail(entry.fullPath());
        row.icon = "folder.png";
        return row;
    }
    row.detail = FileInfo::getFileSize(entry, FileInfo::shortDateFormatter(),
                                       FileInfo::shortTimeFormatter());
    // An entry without a modification date never counts as new.
    bool isNew =
        entry.modificationDate && ports_.clock.now() - *entry.modificationDate < kNewFileSeconds;
    row.detailRed = isNew;
    const char* kind = FileUtils::isMusicFile(entry.name)   ? "music"
                       : FileUtils::isMovieFile(entry.name) ? "movie"
                                                            : "file";
    // Joins kind and age into the image name: a recent MP3 gets "musicnew.png", an older one
    // "music.png".
    row.icon = std::string(kind) + (isNew ? "new.png" : ".png");
    return row;
}

std::string FilesPane::folderDetail(const std::string& folder) {
    int count = countEntries(folder);
    char text[32];
    std::snprintf(text, sizeof text, count == 1 ? "%d File" : "%d Files", count);
    return text;
}

std::string FilesPane::headerText() const {
    std::string current = currentDir_.get();
    if (current == documentsDirectory_) return "Downloads Folder";
    // The added "/" stops a sibling such as "/home/u/Docs2" from matching "/home/u/Docs". For
    // "/home/u/Docs/Music/Live" the header shows "Music/Live"; a folder outside the documents
    // folder shows only its last component.
    std::string relative = current.starts_with(documentsDirectory_ + "/")
                               ? current.substr(documentsDirectory_.size() + 1)
                               : std::filesystem::path(current).filename().string();
    return "In Folder: " + relative;
}

std::string FilesPane::footerText() const {
    return DiskInfo::footerText(ports_.mountTable, currentDir_.get());
}

bool FilesPane::extractionPanelVisible() const { return host_.extractionFolder().has_value(); }

// Not a silent test: a busy file also raises the alert under the given title, so callers just stop
// when this returns true.
bool FilesPane::isFileBusy(const FileInfo& entry, const std::string& title) {
    if (!BusyFiles::isFileBusy(entry, host_.activeDownloadFiles())) return false;
    ports_.ui.alert(title, kBusyMessage);
    return true;
}

bool FilesPane::isFolderBusy(const FileInfo& entry, const std::string& title) {
    if (!BusyFiles::isFolderBusy(entry.fullPath(), host_.activeDownloadFiles(),
                                 host_.extractionFolder()))
        return false;
    ports_.ui.alert(title, kBusyMessage);
    return true;
}

// Tries the handlers in turn and returns true once one has been given the file. Music or a movie
// at or below its size limit is not played but falls through to the preview: a 1024-byte MP3 is
// previewed, one of 1025 bytes is played. An incomplete download returns false without an alert.
bool FilesPane::playFile(const FileInfo& entry) {
    // The entry's own folder: a file handed over by another program lives in the documents
    // folder, whatever folder the pane shows.
    std::string path = entry.fullPath();
    if (entry.isIncompleteDownload()) return false;
    if (FileUtils::isMusicFile(entry.name) && entry.size > kMusicPreviewLimit) {
        host_.playMusic(entry);
        return true;
    }
    if (FileUtils::isMovieFile(entry.name) && entry.size > kMoviePreviewLimit) {
        host_.playVideo(path);
        return true;
    }
    if (FileUtils::isZipFile(entry.name)) {
        host_.extractZip(path);
        return true;
    }
    if (host_.previewFile(path)) return true;
    ports_.ui.alert("Play File", "Sorry, Melodrift cannot play or convert files of that format.");
    return false;
}

void FilesPane::didSelectRow(size_t index) {
    if (index >= files_.size()) return;
    // A copy, because a re-read replaces the elements of files_ and would leave a reference
    // dangling.
    FileInfo entry = files_[index];
    if (entry.isDir) {
        // A navigation row carries its target folder in path itself, while for an ordinary folder
        // the name has to be appended.
        currentDir_.set(isNavigation(entry) ? entry.path : entry.fullPath());
        updateDownloadsTable();
        return;
    }
    // The busy test comes before the incomplete one, so a download that is already running is not
    // resumed a second time.
    if (isFileBusy(entry, kPlayMovie)) return;
    if (entry.isIncompleteDownload()) {
        host_.resumeDownload(entry.fullPath());
        return;
    }
    // Movies above the limit get the convert question whatever hideOpenIn says. Smaller ones take
    // the ordinary route, where playFile passes them to the preview.
    if (FileUtils::isMovieFile(entry.name) && entry.size > kMoviePreviewLimit) {
        host_.askToConvert(entry);
    } else if (host_.hideOpenIn()) {
        playFile(entry);
    } else {
        host_.askPlayOpenIn(entry);
    }
}

bool FilesPane::willBeginEditingRow(size_t index) {
    if (index >= files_.size() || isNavigation(files_[index])) return false;
    const FileInfo& entry = files_[index];
    return entry.isDir ? !isFolderBusy(entry, kDeleteFile) : !isFileBusy(entry, kDeleteFile);
}

// A file is deleted at once, while a folder is deleted only after the user confirms. The folder's
// busy test runs here, before the question, and again in deleteFolder, after the answer.
void FilesPane::commitDelete(size_t index) {
    if (index >= files_.size() || isNavigation(files_[index])) return;
    FileInfo entry = files_[index];
    if (!entry.isDir) {
        if (isFileBusy(entry, kDeleteFile)) return;
        deleteEntry(entry);
        return;
    }
    if (isFolderBusy(entry, kDeleteFile)) return;
    // The alert remembers the folder itself, not its row: a re-read beneath the alert may put
    // another entry in that row.
    struct stat info {};
    // Takes the folder's device and inode as its identity, for deleteFolder to compare once the
    // user has answered. If it has already gone, no question is asked.
    if (::lstat(entry.fullPath().c_str(), &info) != 0) return;
    Choice alert;
    alert.tag = static_cast<int>(index) + kFolderAlertTagBase;
    alert.title = "Warning!";
    alert.message = "Deleting the folder will delete all files and folders in the folder.";
    alert.cancelButton = "Cancel";
    alert.buttons = {"Delete"};
    // Path, device and inode are captured by value, since the listing may be rebuilt before the
    // answer arrives.
    alert.onAnswer = [this, watch = liveness_.watch(), path = entry.fullPath(),
                      device = static_cast<std::uint64_t>(info.st_dev),
                      inode = static_cast<std::uint64_t>(info.st_ino)](const ChoiceAnswer& a) {
        if (watch && !a.cancelled()) deleteFolder(path, device, inode);
    };
    ports_.ui.show(std::move(alert));
}

std::string FilesPane::entryPath(size_t index) const {
    if (index >= files_.size() || isNavigation(files_[index])) return {};
    return files_[index].fullPath();
}

// Navigation rows are passed over, so no path can select one. An empty path, which is what
// entryPath returns for a row that cannot be acted on, finds nothing.
std::optional<size_t> FilesPane::indexOf(const std::string& fullPath) const {
    if (fullPath.empty()) return std::nullopt;
    for (size_t i = 0; i < files_.size(); ++i)
        if (!isNavigation(files_[i]) && files_[i].fullPath() == fullPath) return i;
    return std::nullopt;
}

void FilesPane::commitDelete(const std::string& fullPath) {
    if (auto index = indexOf(fullPath)) commitDelete(*index);
}

void FilesPane::didSelectRow(const std::string& fullPath) {
    if (auto index = indexOf(fullPath)) didSelectRow(*index);
}

// The pointer leads into files_ and is valid only until the listing is next rebuilt; callers
// should not keep it.
const FileInfo* FilesPane::entry(const std::string& fullPath) const {
    auto index = indexOf(fullPath);
    return index ? &files_[*index] : nullptr;
}

// Runs a move without the user ticking rows: it opens the move dialog, ticks the entries whose
// paths were given and starts the move. Paths the dialog does not offer are skipped.
void FilesPane::moveEntries(const std::vector<std::string>& fullPaths) {
    currentEditing_ = EDIT_MOVE;
    moveDialog_ = std::make_unique<MoveViewController>(moveContext());
    const std::vector<FileInfo>& movable = moveDialog_->files();
    // i counts in the dialog's own list, which is what cellChecked expects; row numbers of files_
    // must not be used here.
    for (size_t i = 0; i < movable.size(); ++i)
        for (const std::string& path : fullPaths)
            if (movable[i].fullPath() == path) moveDialog_->cellChecked(static_cast<int>(i), true);
    // If the move finishes by calling doInfoDone, moveDialog_ is already empty when this returns,
    // so it must not be used afterwards. closeDialogs keeps the object itself alive until the run
    // loop's next work.
    moveDialog_->moveFiles();
    changed();
}

void FilesPane::renameFile(const std::string& fullPath) {
    if (auto index = indexOf(fullPath)) renameFile(*index);
}

void FilesPane::deleteFolder(const std::string& fullPath, std::uint64_t device,
                             std::uint64_t inode) {
    struct stat info {};
    // Goes on only if the path still names the very folder the user was asked about. If it was
    // renamed away and another folder now has its name, the inode differs and nothing is deleted.
    // lstat also makes a link put in its place fail the directory test.
    if (::lstat(fullPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_dev) != device ||
        static_cast<std::uint64_t>(info.st_ino) != inode)
        return;
    FileInfo entry = FileInfo::fileInfoFor(fullPath);
    // A download may have started inside it while the alert was up.
    if (isFolderBusy(entry, kDeleteFile)) return;
    deleteEntry(entry);
}

void FilesPane::deleteEntry(const FileInfo& entry) {
    // Failed: the row stays.
    if (!FileOperations::removeInside(entry.fullPath(), documentsDirectory_)) return;
    // Stored play positions are dropped only after the removal succeeded, so a failed delete keeps
    // them. The isDir argument tells the host whether the key stands for a folder.
    host_.dropPlayStates(FileOperations::fileUrlKey(entry.fullPath()), entry.isDir);
    updateDownloadsTable();
}

void FilesPane::doAction() { ports_.ui.show(actionSheet()); }

// Building the sheet already changes the pane: table editing ends and the action button is
// disabled until an answer, or the end of a mode, enables it again.
Choice FilesPane::actionSheet() {
    tableEditing_ = false;
    actionButtonEnabled_ = false;
    changed();
    Choice sheet;
    sheet.style = Choice::Style::Sheet;
    sheet.tag = kActionSheetTag;
    sheet.cancelButton = "Cancel";
    // The order of the buttons is the contract with answerActionSheet, whose cases 0 to 5 are
    // positions in this list. Adding or moving a button means renumbering the cases.
    sheet.buttons = {"Save to Videos folder", "Rename",           "Move Files", "Delete",
                     "Create Folder",         "Batch Play Videos"};
    sheet.onAnswer = [this, watch = liveness_.watch()](const ChoiceAnswer& answer) {
        if (watch) answerActionSheet(answer);
    };
    return sheet;
}

void FilesPane::answerActionSheet(const ChoiceAnswer& answer) {
    switch (answer.index) {
        case 0:
            currentEditing_ = EDIT_EXPORT;
            actionButtonEnabled_ = true;
            saveToPhotos();
            break;
        // Rename and Delete leave the action button disabled, as the user now works in the table
        // itself. It is enabled again when doRenameDownloads, doRenameClose or another closing
        // method ends the mode.
        case 1:
            currentEditing_ = EDIT_RENAME;
            cancelDownloadsButtonHidden_ = false;
            break;
        case 2:
            currentEditing_ = EDIT_MOVE;
            actionButtonEnabled_ = true;
            cancelDownloadsButtonHidden_ = true;
            moveDialog_ = std::make_unique<MoveViewController>(moveContext());
            break;
        case 3:
            currentEditing_ = EDIT_DELETE;
            cancelDownloadsButtonHidden_ = false;
            tableEditing_ = true;
            break;
        case 4: {
            currentEditing_ = EDIT_CREATE_FOLDER;
            actionButtonEnabled_ = true;
            cancelDownloadsButtonHidden_ = false;
            folderDialog_ = std::make_unique<CreateFolderViewController>(
                CreateFolderViewController::Context{ports_.ui,
                                                    documentsDirectory_,
                                                    currentDir_.get(),
                                                    [this, watch = liveness_.watch()] {
                                                        if (watch) doInfoDone();
                                                    },
                                                    {}},
                std::nullopt);
            break;
        }
        case 5:
            currentEditing_ = EDIT_BATCH_PLAY;
            actionButtonEnabled_ = true;
            cancelDownloadsButtonHidden_ = true;
            host_.openBatchPlay();
            break;
        // Reached by any answer that is not one of the six buttons, such as Cancel. The editing
        // mode stays as it was and only the button disabled by actionSheet is restored.
        default:
            actionButtonEnabled_ = true;
            break;
    }
    changed();
}

// Leaves the mode without re-reading the folder or closing a dialog, unlike doRenameClose and
// doInfoDone.
void FilesPane::doRenameDownloads() {
    tableEditing_ = false;
    currentEditing_ = EDIT_NONE;
    actionButtonEnabled_ = true;
    cancelDownloadsButtonHidden_ = true;
    changed();
}

void FilesPane::renameFile(size_t index) {
    if (index >= files_.size() || isNavigation(files_[index])) return;
    const FileInfo& entry = files_[index];
    if (entry.isDir) {
        if (isFolderBusy(entry, kRenameFile)) return;
        folderDialog_ = std::make_unique<CreateFolderViewController>(
            CreateFolderViewController::Context{
                ports_.ui, documentsDirectory_, currentDir_.get(),
                [this, watch = liveness_.watch()] {
                    if (watch) doInfoDone();
                },
                [this, watch = liveness_.watch()](const FileInfo& folder) {
                    return watch && isFolderBusy(folder, kRenameFile);
                }},
            entry);
    } else {
        if (isFileBusy(entry, kRenameFile)) return;
        renameFile_ = std::make_unique<RenameFileViewController>(ports_.ui, entry,
                                                                 documentsDirectory_, *this);
    }
    changed();
}

void FilesPane::doRenameClose() {
    // These two tests need the old mode, so they must stay ahead of the reset to EDIT_NONE below.
    if (currentEditing_ == EDIT_DELETE || currentEditing_ == EDIT_RENAME) tableEditing_ = false;
    // Renamed from the desktop's list, outside any mode, the listing is re-read as well.
    if (currentEditing_ == EDIT_RENAME || currentEditing_ == EDIT_NONE) readDocumentsDir();
    cancelDownloadsButtonHidden_ = true;
    currentEditing_ = EDIT_NONE;
    actionButtonEnabled_ = true;
    closeDialogs();
    changed();
}

void FilesPane::saveToPhotos() {
    // The list of active downloads is the one at the moment the dialog opens, whereas moveContext
    // hands over a function that asks the host anew.
    export_ = std::make_unique<ExportViewController>(
        ExportViewController::Context{ports_.runLoop, ports_.mediaStore, documentsDirectory_,
                                      currentDir_.get(), host_.activeDownloadFiles()});
}

void FilesPane::dissmissExportsViewController() {
    currentEditing_ = EDIT_NONE;
    actionButtonEnabled_ = true;
    closeDialogs();
    updateDownloadsTable();
}

// The common ending for the folder and move dialogs, which reach it through their callbacks. It
// always re-reads the folder, since they may have changed it.
void FilesPane::doInfoDone() {
    tableEditing_ = false;
    currentEditing_ = EDIT_NONE;
    cancelDownloadsButtonHidden_ = true;
    actionButtonEnabled_ = true;
    closeDialogs();
    updateDownloadsTable();
}

// Copies outside files into the shown folder and returns the paths of the copies. Files that fail
// are left out, so the result can be shorter than the input and must not be matched to it by
// position.
std::vector<std::string> FilesPane::importFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> copies;
    std::string folder = currentDir_.get();
    for (const std::string& path : paths) {
        std::string name = std::filesystem::path(path).filename().string();
        // A path ending in "/" or ".." yields no usable file name and is skipped.
        if (!FileOperations::isSingleComponent(name)) continue;
        if (auto copy = FileOperations::copyInto(path, name, folder)) copies.push_back(*copy);
    }
    // One re-read after the loop covers all the copies, and none is done when nothing was copied.
    if (!copies.empty()) updateDownloadsTable();
    return copies;
}

void FilesPane::viewWillAppear() {
    actionButtonEnabled_ = true;
    cancelDownloadsButtonHidden_ = true;
    updateDownloadsTable();
}

MoveContext FilesPane::moveContext() {
    return MoveContext{ports_.ui,
                       documentsDirectory_,
                       currentDir_.get(),
                       [this] { return host_.activeDownloadFiles(); },
                       [this](const std::vector<std::pair<std::string, std::string>>& moved) {
                           std::vector<std::pair<std::string, std::string>> keys;
                           for (const auto& [from, to] : moved)
                               keys.emplace_back(FileOperations::fileUrlKey(from),
                                                 FileOperations::fileUrlKey(to));
                           host_.movePlayStates(keys);
                       },
                       [this, watch = liveness_.watch()] {
                           if (watch) doInfoDone();
                       }};
}

void FilesPane::closeDialogs() {
    // A dialog closes from inside its own handlers: it is destroyed once they have returned.
    std::vector<std::shared_ptr<void>> closing;
    if (renameFile_) closing.emplace_back(std::move(renameFile_));
    if (folderDialog_) closing.emplace_back(std::move(folderDialog_));
    if (moveDialog_) closing.emplace_back(std::move(moveDialog_));
    if (export_) closing.emplace_back(std::move(export_));
    // The posted function does nothing itself; its captured copy of the list keeps the dialogs
    // alive until the run loop discards it. The members are already empty by then, so new dialogs
    // can be opened meanwhile and a second call posts nothing. shared_ptr<void> lets one list hold
    // the different dialog types and still destroy each correctly.
    if (!closing.empty()) ports_.runLoop.post([closing] {});
}

// Called after the state is fully updated, so that a listener reading rows or buttons from inside
// onChange sees the new values. Having no listener is allowed.
void FilesPane::changed() {
    if (onChange) onChange();
}

}  // namespace md
