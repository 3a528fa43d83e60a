#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace md {

class CreateFolderViewController;
class MoveViewController;
class RenameFileViewController;

// The files pane's dialogs, window-modal over the window of `parent`, each drawing one of the
// core's dialog states. Return answers the confirm button, Escape the cancel button. The core
// decides when a dialog is done: its owner closes it once the core has let go of the state, so
// none of these ever closes itself. Main thread only.

// Renames a file: the name and the extension in two fields.
class RenameFileDialog final : public QDialog {
    Q_OBJECT

  public:
    RenameFileDialog(RenameFileViewController& state, QWidget* parent);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* extensionField() const { return extension_; }
    QPushButton* confirmButton() const { return confirm_; }

    void reject() override;

  private:
    RenameFileViewController& state_;
    QLineEdit* name_;
    QLineEdit* extension_;
    QPushButton* confirm_;
};

// Creates a folder in the current folder, or renames one.
class FolderDialog final : public QDialog {
    Q_OBJECT

  public:
    FolderDialog(CreateFolderViewController& state, QWidget* parent);

    QLineEdit* nameField() const { return name_; }
    QPushButton* confirmButton() const { return confirm_; }

    void reject() override;

  private:
    CreateFolderViewController& state_;
    QLineEdit* name_;
    QPushButton* confirm_;
};

// Moves files: the files of the current folder with check boxes, then the folder to move them
// to (a navigation stack of two pages).
class MoveDialog final : public QDialog {
    Q_OBJECT

  public:
    MoveDialog(MoveViewController& state, QWidget* parent);

    QListWidget* fileList() const { return files_; }
    QListWidget* folderList() const { return folders_; }
    QPushButton* moveButton() const { return move_; }
    // Whether the folder chooser is in front.
    bool choosingFolder() const;

    void reject() override;

  private:
    void showFiles();
    void showFolders();

    MoveViewController& state_;
    QStackedWidget* pages_;
    QListWidget* files_;
    QListWidget* folders_;
    QPushButton* move_;
    QPushButton* choose_;
};

}  // namespace md
