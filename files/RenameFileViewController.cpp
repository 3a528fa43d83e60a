/*
 * Splits a file's name into two editable fields and, on confirmation, joins them again and renames
 * the file within its own folder. The constructor fills the fields, doRename() checks and applies
 * them, and doCancel() ends the dialog for confirmation and cancelling alike by telling the
 * delegate.
 */
#include "files/RenameFileViewController.h"

#include "files/FileOperations.h"
#include "platform/Text.h"

namespace md {
namespace {

constexpr const char* kTitle = "Rename File";

}  // namespace

RenameFileViewController::RenameFileViewController(UI& ui, FileInfo fileInfo,
                                                   std::string documentsDirectory,
                                                   RenameFileDelegate& renameDelegate)
    : ui_(ui),
      fileInfo_(std::move(fileInfo)),
      documentsDirectory_(std::move(documentsDirectory)),
      renameDelegate_(renameDelegate) {
    // The split is at the last dot: "show.tar.gz" gives "show.tar" and "gz". Without a dot the
    // extension stays empty.
    size_t dot = fileInfo_.name.rfind('.');
    if (dot == std::string::npos) {
        filename = fileInfo_.name;
    } else {
        filename = fileInfo_.name.substr(0, dot);
        extension = fileInfo_.name.substr(dot + 1);
    }
}

void RenameFileViewController::doRename() {
    if (trimmed(filename).empty()) {
        ui_.alert(kTitle, "Please enter a name for the file.");
        return;
    }
    // An empty extension field gives the base name alone, not a trailing dot.
    std::string newName = extension.empty() ? filename : filename + "." + extension;
    if (newName != fileInfo_.name) {
        if (!FileOperations::isSingleComponent(newName) ||
            !FileOperations::renameInside(fileInfo_.fullPath(),
                                          FileOperations::join(fileInfo_.path, newName),
                                          documentsDirectory_))
            ui_.alert(kTitle, "Sorry, that file could not be renamed.");
    }
    // Reached after a rename, a failed one or an unchanged name; only a blank name keeps the
    // dialog open.
    doCancel();
}

void RenameFileViewController::doCancel() {
    filename.clear();
    renameDelegate_.doRenameClose();
}

}  // namespace md
