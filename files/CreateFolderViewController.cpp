/*
 * Backs one dialog with two uses, chosen by whether a folder was passed in: renaming that folder
 * or creating a new one. Confirming checks the typed name, does the file operation and only then
 * calls doInfoDone; a refused name or failed operation returns early, so the dialog stays open for
 * another try.
 */
#include "files/CreateFolderViewController.h"

#include "files/FileOperations.h"
#include "files/FileUtils.h"
#include "platform/Text.h"

namespace md {

CreateFolderViewController::CreateFolderViewController(Context context,
                                                       std::optional<FileInfo> fileInfo)
    : context_(std::move(context)), fileInfo_(std::move(fileInfo)) {
    // Tests the member because the parameter has already been moved from.
    if (fileInfo_) {
        title_ = "Rename Folder";
        confirmTitle_ = "Rename";
        folderName = fileInfo_->name;
    } else {
        title_ = "Create Folder";
        confirmTitle_ = "Create";
        folderName = FileUtils::generateFilename("New Folder", context_.currentDirectory);
    }
}

void CreateFolderViewController::doFolderRename() {
    std::string name(trimmed(folderName, " \t"));
    if (name.empty()) {
        context_.ui.alert("Create Folder", "Please enter a name for the folder.");
        return;
    }
    if (fileInfo_) {
        // Asked at confirm time, since a job may have started while the dialog was open; no alert
        // here because the callback tells the user.
        if (context_.isFolderBusy && context_.isFolderBusy(*fileInfo_)) return;
        bool ok = FileOperations::isSingleComponent(name) &&
                  FileOperations::renameInside(fileInfo_->fullPath(),
                                               FileOperations::join(fileInfo_->path, name),
                                               context_.documentsDirectory);
        if (!ok) {
            context_.ui.alert("Rename Folder",
                              "The folder could not be renamed. Please provide a different name.");
            return;
        }
    } else {
        std::string target = FileOperations::join(context_.currentDirectory, name);
        // The name check comes first, so a rejected name never reaches the disk.
        bool ok = FileOperations::isRelativeFolderPath(name) &&
                  FileOperations::createFoldersInside(target, context_.documentsDirectory);
        if (!ok) {
            context_.ui.alert("Create Folder",
                              "The folder could not be created. Please provide a different name.");
            return;
        }
    }
    if (context_.doInfoDone) context_.doInfoDone();
}

void CreateFolderViewController::doCancel() {
    if (context_.doInfoDone) context_.doInfoDone();
}

}  // namespace md
