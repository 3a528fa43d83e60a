#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/FileInfo.h"
#include "platform/Liveness.h"
#include "platform/PhotoChooser.h"
#include "upload/PickerDelegates.h"

namespace md {

class Clock;
class UI;
class Upload;

// The file picker of the upload sheet: the documents folder with its folders and files, and
// rows to take a photo or pick one from the picture library. The chosen file goes into the
// form's field. View state as plain data; main thread only.
class FilePickerViewController {
  public:
    struct Row {
        enum class Kind { TakePhoto, PhotoAlbum, Folder, File };
        Kind kind = Kind::File;
        std::string reuseIdentifier;
        std::string title;
        std::string detail;
        std::string image;  // artwork name, empty for none
        FileInfo entry;     // folders and files
    };
    struct Ports {
        std::string documentsDirectory;
        const Clock& clock;
        UI& ui;
        PhotoChooser* photoChooser = nullptr;  // none: the photo rows do nothing
        // The screen in pixels, upright (width < height): a camera photo is fitted to it.
        int screenWidth = 0;
        int screenHeight = 0;
        // Closes the sheet the picker is in (pop to the first screen, dismiss).
        std::function<void()> close;
        // The file picker's state changed.
        std::function<void()> changed;
    };

    static constexpr double kNewFileSeconds = 1800;

    explicit FilePickerViewController(Ports ports);

    // The choice the picker is shown for, then viewDidAppear.
    void setUp(std::shared_ptr<Upload> form, std::string param, std::optional<std::string> paramID,
               FilePickerDelegate* delegate);
    void viewDidAppear();

    const std::vector<Row>& rows() const { return rows_; }
    bool doneButtonShown() const { return doneButtonShown_; }
    const std::string& currentDirectory() const { return currentDirectory_; }
    const std::vector<FileInfo>& selectedFiles() const { return selectedFiles_; }
    const std::shared_ptr<Upload>& form() const { return form_; }
    const std::string& param() const { return param_; }

    // A tap on a row, carrying the row itself: acted on only while the listing still holds it.
    void selectRow(const Row& row);
    void doDoneButton();
    void doCancelButton();
    // Opens the photo chooser: the camera, or the picture library.
    void chooseTakePhoto(bool camera);
    // A photo the chooser gave back (also called by the chooser's answer).
    void photoChosen(PhotoChoice choice);

  private:
    void readDocumentsDir();
    void updateTable();
    // A new file of the documents folder named from the time ("yyyyMMddHHmm" + extension),
    // made unique; none (and an alert) when it could not be written whole.
    std::optional<FileInfo> saveCopy(const std::string& sourceFile);
    std::optional<FileInfo> saveImage(const PhotoImage& image);
    std::string timestampName(const std::string& extension) const;
    void notify();

    Ports ports_;
    std::shared_ptr<Upload> form_;
    std::string param_;
    std::optional<std::string> paramID_;
    FilePickerDelegate* delegate_ = nullptr;
    std::string currentDirectory_;
    std::vector<FileInfo> files_;
    std::vector<Row> rows_;
    std::vector<FileInfo> selectedFiles_;
    bool doneButtonShown_ = false;
    FileInfo::DateFormatter dateFormatter_;
    FileInfo::DateFormatter timeFormatter_;
    Liveness alive_;
};

}  // namespace md
