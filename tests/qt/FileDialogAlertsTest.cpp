// Every alert the files pane's name dialogs raise reaches the user, whether the dialog then stays
// (an empty name) or closes (a name taken): the alert outlives the dialog it was raised over and
// stays up over the window, which then has the keyboard through it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "files/CreateFolderViewController.h"
#include "files/FileInfo.h"
#include "files/RenameFileDelegate.h"
#include "files/RenameFileViewController.h"
#include "shell/qt/files/FileDialogs.h"
#include "shell/qt/system/IdleInhibitor.h"
#include "shell/qt/system/LauncherBadge.h"
#include "shell/qt/window/ChoiceDialog.h"
#include "shell/qt/window/QtUI.h"
#include "tests/qt/FakeDesktopBus.h"
#include "tests/qt/WebViewHarness.h"
#include "tests/support/TempDir.h"

namespace md::test {
namespace {

struct Window : RenameFileDelegate {
    QWidget window;
    LauncherBadge badge{noBus()};
    IdleInhibitor idle{noBus()};
    QtUI ui{&window, badge, idle};
    TempDir docs;
    // Closes the dialog as the files view does once the core lets go of its state.
    std::function<void()> closeDialog;

    Window() { window.show(); }
    void doRenameClose() override {
        if (closeDialog) closeDialog();
    }
    // The alert shown over the window, after the dialog had its chance to go.
    ChoiceDialog* alert() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const auto alerts = window.findChildren<ChoiceDialog*>();
        for (ChoiceDialog* dialog : alerts)
            if (dialog->isVisible()) return dialog;
        return nullptr;
    }
};

// What the alert says: its title and its message, as drawn.
std::string shownText(const ChoiceDialog& dialog) {
    std::string all;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        all += label->text().toStdString() + "|";
    return all;
}

template <typename Dialog>
void closeLikeTheView(QPointer<Dialog>& dialog) {
    if (!dialog) return;
    dialog->hide();
    dialog->deleteLater();
}

TEST(FileDialogAlertsTest, EveryAlertOfTheNameDialogsStaysUpOverTheWindow) {
    struct Case {
        const char* name;
        // The folder's entries before, the entry acted on (none: a new folder), the typed name.
        std::vector<std::string> entries;
        std::optional<std::string> entry;
        bool folderDialog;
        std::string typed;
        std::string said;
        bool dialogStays;
    };
    const Case cases[] = {
        {"rename a file to nothing",
         {"a.mp4"},
         "a.mp4",
         false,
         " ",
         "Please enter a name for the file.",
         true},
        {"rename a file to a taken name",
         {"a.mp4", "b.mp4"},
         "a.mp4",
         false,
         "b",
         "Sorry, that file could not be renamed.",
         false},
        {"a new folder without a name",
         {},
         std::nullopt,
         true,
         "",
         "Please enter a name for the folder.",
         true},
        {"a new folder where a file has the name",
         {"Music"},
         std::nullopt,
         true,
         "Music",
         "The folder could not be created. Please provide a different name.",
         true},
        {"rename a folder to a taken name",
         {"Music/", "Films/"},
         "Music",
         true,
         "Films",
         "The folder could not be renamed. Please provide a different name.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        for (const std::string& entry : c.entries) {
            if (entry.back() == '/')
                std::filesystem::create_directories(w.docs / entry);
            else
                w.docs.write(entry, "x");
        }
        std::optional<FileInfo> info;
        if (c.entry) info = FileInfo::fileInfoFor(w.docs / *c.entry);
        bool closed = false;
        QPointer<QDialog> dialog;
        std::unique_ptr<RenameFileViewController> rename;
        std::unique_ptr<CreateFolderViewController> folder;
        w.closeDialog = [&] {
            closed = true;
            closeLikeTheView(dialog);
        };
        QPushButton* confirm = nullptr;
        if (c.folderDialog) {
            folder = std::make_unique<CreateFolderViewController>(
                CreateFolderViewController::Context{
                    w.ui, w.docs.path(), w.docs.path(), w.closeDialog, {}},
                info);
            auto* shown = new FolderDialog(*folder, &w.window);
            shown->nameField()->setText(QString::fromStdString(c.typed));
            confirm = shown->confirmButton();
            dialog = shown;
        } else {
            rename = std::make_unique<RenameFileViewController>(w.ui, *info, w.docs.path(), w);
            auto* shown = new RenameFileDialog(*rename, &w.window);
            shown->nameField()->setText(QString::fromStdString(c.typed));
            confirm = shown->confirmButton();
            dialog = shown;
        }
        dialog->open();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == dialog; }));
        confirm->click();

        ChoiceDialog* alert = w.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_NE(shownText(*alert).find(c.said), std::string::npos) << shownText(*alert);
        EXPECT_EQ(closed, !c.dialogStays);
        // Over the dialog while it stays, over the window once it went.
        EXPECT_EQ(alert->parentWidget(),
                  c.dialogStays ? static_cast<QWidget*>(dialog.data()) : &w.window);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        alert->defaultButton()->click();
        closeLikeTheView(dialog);
    }
}

}  // namespace
}  // namespace md::test
