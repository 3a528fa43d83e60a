/*
 * Lists the documents folder, lets the user tap a file or get a photo, and puts the pick into a
 * form field. readDocumentsDir fills files_, updateTable turns those entries into rows_, and
 * callers then use notify to tell the view. A tapped file and a saved photo both go into
 * selectedFiles_ and finish in doDoneButton, which fills the form, closes the sheet and reports to
 * the delegate. setUp has to come first, because it supplies the form and field used at that
 * point. Photo answers arrive through a callback guarded by alive_.
 */
#include "upload/FilePickerViewController.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "base/BuildSettings.h"
#include "browser/WebViewController.h"
#include "files/FileUtils.h"
#include "files/PhotoUtils.h"
#include "platform/Clock.h"
#include "platform/FdIO.h"
#include "platform/RequestBody.h"
#include "platform/Text.h"
#include "platform/UI.h"
#include "upload/Upload.h"

namespace md {
namespace {

constexpr const char* kTakePhoto = "Take Photo";
constexpr const char* kPhotoAlbum = "Photo Album";
constexpr const char* kPreviousFolder = "Go back to the previous folder";
constexpr const char* kPhotoRowCell = "photo row cell";
constexpr const char* kFilesCell = "files cell";
constexpr const char* kExportCell = "export cell";
constexpr const char* kPhotosTitle = "Photos";
constexpr const char* kCameraRefused =
    "Melodrift cannot use the camera. Allow camera access in your system settings.";
constexpr const char* kNoCamera = "There is no camera.";
constexpr const char* kPhotoNotSaved = "The photo could not be saved in the documents folder.";
// Bytes copied per step, 1,048,576, so even a large library file needs just one such buffer in
// memory.
constexpr std::size_t kCopyPiece = 1 << 20;

// Returns the suffix with its dot: "/a/b.tar.gz" gives ".gz". A dot before the last slash belongs
// to a folder, so "/a.b/c" gives an empty string.
std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

// Writes a new file that did not exist; on any failure nothing is left behind.
template <typename Write>
bool writeNewFile(const std::string& path, Write write) {
    // O_EXCL makes the open fail when the name is taken, so an existing document is not
    // overwritten and the unlink below concerns a file this call created.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd);
    // close comes first in the expression so that the descriptor is released even after a failed
    // write. Its own error counts too, since it can report a late write failure.
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

// The ports hold the clock and the UI by reference and the chooser as a raw pointer, so these must
// outlive the picker.
FilePickerViewController::FilePickerViewController(Ports ports)
    : ports_(std::move(ports)),
      dateFormatter_(FileInfo::shortDateFormatter()),
      timeFormatter_(FileInfo::shortTimeFormatter()) {}

void FilePickerViewController::setUp(std::shared_ptr<Upload> form, std::string param,
                                     std::optional<std::string> paramID,
                                     FilePickerDelegate* delegate) {
    form_ = std::move(form);
    param_ = std::move(param);
    paramID_ = std::move(paramID);
    delegate_ = delegate;
    // The form and field must be stored before this call, which asks the form whether param_ takes
    // several files.
    viewDidAppear();
}

// Starts over at the documents root. This is the one place where the selection is emptied.
void FilePickerViewController::viewDidAppear() {
    doneButtonShown_ = form_ && form_->isMultiple(param_);
    currentDirectory_ = ports_.documentsDirectory;
    readDocumentsDir();
    selectedFiles_.clear();
    notify();
}

// Leaves notify to the caller, so that viewDidAppear can clear the selection before the view is
// told.
void FilePickerViewController::readDocumentsDir() {
    files_ = FileInfo::readFromDir(currentDirectory_, ports_.documentsDirectory);
    updateTable();
}

void FilePickerViewController::updateTable() {
    rows_.clear();
    rows_.push_back({Row::Kind::TakePhoto, kPhotoRowCell, kTakePhoto, "", "", {}});
    rows_.push_back({Row::Kind::PhotoAlbum, kPhotoRowCell, kPhotoAlbum, "", "", {}});
    // One reading of the clock serves the whole table, so files of equal age get the same kind of
    // icon.
    const double now = ports_.clock.now();
    for (const FileInfo& entry : files_) {
        Row row;
        row.entry = entry;
        row.title = entry.name;
        if (entry.isDir) {
            row.kind = Row::Kind::Folder;
            row.reuseIdentifier = kFilesCell;
            if (entry.flag == FileInfo::kNavigation) {
                row.detail = kPreviousFolder;
                row.image = "upfolder.png";
            } else {
                // One entry of the subfolder's listing is left out of the count: 2 entries read "1
                // File" and 5 read "4 Files". Every refresh reads each listed subfolder again for
                // this.
                const std::size_t count =
                    FileInfo::readFromDir(entry.fullPath(), ports_.documentsDirectory).size();
                const int shown = static_cast<int>(count) - 1;
                row.detail = std::to_string(shown) + (count == 2 ? " File" : " Files");
                row.image = "folder.png";
            }
        } else {
            row.kind = Row::Kind::File;
            row.reuseIdentifier = kExportCell;
            row.detail = FileInfo::getFileSize(entry, dateFormatter_, timeFormatter_);
            const std::string kind = FileUtils::isMusicFile(entry.name)   ? "music"
                                     : FileUtils::isMovieFile(entry.name) ? "movie"
                                                                          : "file";
            // The limit is 1800 seconds: a music file changed 1799 seconds ago gets
            // "musicnew.png", one changed 1800 seconds ago "music.png". A file without a date does
            // not count as new.
            const bool fresh =
                entry.modificationDate && now - *entry.modificationDate < kNewFileSeconds;
            row.image = kind + (fresh ? "new" : "") + ".png";
        }
        rows_.push_back(std::move(row));
    }
}

void FilePickerViewController::selectRow(const Row& row) {
    switch (row.kind) {
        case Row::Kind::TakePhoto:
            chooseTakePhoto(true);
            return;
        case Row::Kind::PhotoAlbum:
            chooseTakePhoto(false);
            return;
        case Row::Kind::Folder:
        case Row::Kind::File:
            break;
    }
    // The tap may carry a row of a listing replaced since, so the entry is looked up by what
    // identifies it. Size and date are not compared, so a file that changed in place still
    // matches.
    const bool listed = std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) {
        return r.kind == row.kind && r.entry.path == row.entry.path &&
               r.entry.name == row.entry.name && r.entry.flag == row.entry.flag;
    });
    if (!listed) return;
    if (row.kind == Row::Kind::Folder) {
        // A navigation entry's path is already the folder to go to. The row may be an element of
        // rows_, so it has to be read before readDocumentsDir clears that vector.
        currentDirectory_ =
            row.entry.flag == FileInfo::kNavigation ? row.entry.path : row.entry.fullPath();
        readDocumentsDir();
        notify();
        return;
    }
    // The file may have gone since the listing was read. Then the table is refreshed and nothing
    // is selected.
    if (::access(row.entry.fullPath().c_str(), F_OK) != 0) {
        readDocumentsDir();
        notify();
        return;
    }
    selectedFiles_.push_back(row.entry);
    doDoneButton();
}

// Without a form or a selection the form is left alone, but the sheet still closes and the
// delegate is still called, possibly with an empty list.
void FilePickerViewController::doDoneButton() {
    if (form_ && !selectedFiles_.empty()) {
        if (form_->isMultiple(param_)) {
            std::vector<std::string> paths;
            for (const FileInfo& file : selectedFiles_) paths.push_back(file.fullPath());
            form_->setFiles(param_, std::move(paths));
        } else {
            const FileInfo& first = selectedFiles_.front();
            form_->setFiles(param_, {first.fullPath()});
            // The extra parameters are set for one site's forms only. Lower-casing the domain
            // keeps capitals in the form's address from defeating the comparison.
            const std::string domain =
                asciiLower(WebViewController::getDomain(form_->formURL.value_or("")).value_or(""));
            if (domain == build::kFileFieldSiteDomain) {
                form_->setParameter("fileSize", std::to_string(first.size));
                form_->setParameter("fileName", first.name);
                form_->filesIsMultipleDictionary[param_] = false;
            }
        }
    }
    // The delegate may set this picker up again: hand it copies.
    const std::vector<FileInfo> files = selectedFiles_;
    const std::shared_ptr<Upload> form = form_;
    const std::string param = param_;
    const std::optional<std::string> paramID = paramID_;
    FilePickerDelegate* delegate = delegate_;
    // From here on only local copies are read, so whatever the close callback does to the picker
    // cannot alter what the delegate receives.
    doCancelButton();
    if (delegate) delegate->filesPicked(files, form, param, paramID);
}

void FilePickerViewController::doCancelButton() {
    if (ports_.photoChooser) ports_.photoChooser->dismiss();
    if (ports_.close) ports_.close();
}

void FilePickerViewController::chooseTakePhoto(bool camera) {
    if (!ports_.photoChooser) return;
    ports_.photoChooser->choose(
        camera ? PhotoChooser::Source::Camera : PhotoChooser::Source::Library,
        [this, alive = alive_.watch()](PhotoChoice choice) {
            if (alive) photoChosen(std::move(choice));
        });
}

// Only a saved photo goes on to doDoneButton; the other outcomes leave the picker open, and a
// cancel does so without an alert.
void FilePickerViewController::photoChosen(PhotoChoice choice) {
    std::optional<FileInfo> saved;
    switch (choice.outcome) {
        case PhotoChoice::Outcome::Cancelled:
            return;
        case PhotoChoice::Outcome::Refused:
            ports_.ui.alert(kPhotosTitle, kCameraRefused);
            readDocumentsDir();
            notify();
            return;
        case PhotoChoice::Outcome::NoCamera:
            ports_.ui.alert(kPhotosTitle, kNoCamera);
            return;
        case PhotoChoice::Outcome::Image:
            saved = saveImage(choice.image);
            break;
        case PhotoChoice::Outcome::LibraryFile:
            saved = saveCopy(choice.libraryFile);
            break;
    }
    if (!saved) {
        ports_.ui.alert(kPhotosTitle, kPhotoNotSaved);
        readDocumentsDir();
        notify();
        return;
    }
    selectedFiles_.push_back(*saved);
    doDoneButton();
}

// The stamp is exact to the minute, so two photos in one minute share it and generateFilename has
// to tell them apart. The result is a bare name checked against currentDirectory_, so callers must
// join it to that same folder.
std::string FilePickerViewController::timestampName(const std::string& extension) const {
    const std::time_t now = static_cast<std::time_t>(ports_.clock.now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &local);
    return FileUtils::generateFilename(std::string(stamp) + extension, currentDirectory_);
}

std::optional<FileInfo> FilePickerViewController::saveCopy(const std::string& sourceFile) {
    auto source = RequestBody::File::open(sourceFile);
    if (!source) return std::nullopt;
    const std::string path = currentDirectory_ + "/" + timestampName(extensionOf(sourceFile));
    const bool written = writeNewFile(path, [&](int fd) {
        std::string piece(kCopyPiece, '\0');
        for (std::int64_t at = 0; at < source->length();) {
            // A read may return less than asked for, so the position advances by n. A source that
            // ends before length() makes the copy fail, and writeNewFile then removes the partial
            // file.
            std::int64_t n = source->readAt(at, piece.data(), piece.size());
            if (n <= 0 || !writeAll(fd, piece.data(), static_cast<std::size_t>(n))) return false;
            at += n;
        }
        return true;
    });
    if (!written) return std::nullopt;
    return FileInfo::fileInfoFor(path);
}

std::optional<FileInfo> FilePickerViewController::saveImage(const PhotoImage& image) {
    // The picture is turned and encoded in memory before a name is chosen, so a failed encoding
    // creates no file.
    std::optional<std::string> png =
        PhotoUtils::encodePng(PhotoUtils::rotate(image, ports_.screenWidth, ports_.screenHeight));
    if (!png) return std::nullopt;
    const std::string path = currentDirectory_ + "/" + timestampName(".png");
    if (!writeNewFile(path, [&](int fd) { return writeAll(fd, png->data(), png->size()); }))
        return std::nullopt;
    return FileInfo::fileInfoFor(path);
}

void FilePickerViewController::notify() {
    if (ports_.changed) ports_.changed();
}

}  // namespace md
