// The export screen's widgets on the real ExportViewController, over real files, with a media
// store the test answers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/ExportViewController.h"
#include "shell/qt/files/ExportView.h"
#include "tests/qt/ViewSnapshot.h"
#include "tests/qt/WebViewHarness.h"
#include "tests/support/FakeMediaStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md::test {
namespace {

// Members are destroyed in reverse order, so the controller goes before the store, the loop and
// the directory it was built on. Each test makes its own view as a local, which goes before any of
// them.
class ExportViewTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"beach.mp4", "concert.mp4", "song.mp3"})
            docs.write(name, std::string(30000, 'x'));
        docs.write("Holidays/inside.mp4", "x");
        // Only these two are exportable; song.mp3 and the video in the subfolder are there to be
        // left out. The store must know this before the controller is built, because the tests
        // open their views without a reload.
        store.compatible = {docs / "beach.mp4", docs / "concert.mp4"};
        controller = std::make_unique<ExportViewController>(
            ExportViewController::Context{loop, store, docs.path(), docs.path(), {}});
    }

    // The names listed, in no particular order (the listing's order is the catalogue's).
    static std::set<QString> names(const ExportView& view) {
        // A set also folds a name listed twice into one, so a test that cares about the number of
        // rows has to check it separately.
        std::set<QString> shown;
        for (int row = 0; row < view.list().count(); ++row) shown.insert(view.rowName(row));
        return shown;
    }
    static QAbstractButton* checkOf(const ExportView& view, const QString& name) {
        for (int row = 0; row < view.list().count(); ++row)
            if (view.rowName(row) == name) return view.checkButton(row);
        // Null when no row has the name. Some tests click the result straight away, so they rely
        // on the file being listed.
        return nullptr;
    }
    // The result points into the controller's list and is good only until that list is rebuilt, so
    // the tests look the entry up afresh for every check.
    const FileInfo* entryOf(const std::string& name) const {
        for (const FileInfo& entry : controller->files())
            if (entry.name == name) return &entry;
        return nullptr;
    }

    TempDir docs;
    VirtualRunLoop loop;
    FakeMediaStore store;
    std::unique_ptr<ExportViewController> controller;
    int doneCalls = 0;
};

TEST_F(ExportViewTest, ListsTheCompatibleVideosUncheckedWithTheSwitchOff) {
    auto view = std::make_unique<ExportView>(*controller, [this] { ++doneCalls; });
    // The reference is taken before release() gives the view away. From then on window owns what
    // is on screen, so screen is usable only while window lives.
    ExportView& screen = *view;
    std::unique_ptr<QWidget> window(showForSnapshot(*view.release(), 420));
    saveSnapshot(*window, "export-view");

    EXPECT_EQ(names(screen), (std::set<QString>{"beach.mp4", "concert.mp4"}));
    for (int row = 0; row < 2; ++row) {
        EXPECT_FALSE(screen.checkButton(row)->isChecked());
        EXPECT_FALSE(screen.rowInfo(row).isEmpty());
    }
    // names() would hide a duplicate row; a missing third button, after two that exist, shows
    // there are exactly two rows.
    EXPECT_EQ(screen.checkButton(2), nullptr);
    EXPECT_FALSE(screen.deleteSwitch().isChecked());
    EXPECT_FALSE(controller->deleteAfterSwitch);
    EXPECT_TRUE(screen.savingBox().isHidden());
}

TEST_F(ExportViewTest, ChecksAndSaveGoThroughTheWidgets) {
    ExportView view(*controller, [this] { ++doneCalls; });
    view.resize(420, 360);
    view.show();

    QAbstractButton* concert = checkOf(view, "concert.mp4");
    QAbstractButton* beach = checkOf(view, "beach.mp4");
    ASSERT_TRUE(concert && beach);
    concert->click();
    EXPECT_TRUE(concert->isChecked());
    EXPECT_EQ(entryOf("concert.mp4")->flag, FileInfo::kChecked);
    // Two clicks bring the file back to unchecked, so the save below must hand over concert.mp4
    // alone.
    beach->click();
    beach->click();  // and off again
    EXPECT_FALSE(beach->isChecked());
    EXPECT_EQ(entryOf("beach.mp4")->flag, FileInfo::kPlain);

    view.deleteSwitch().click();
    EXPECT_TRUE(controller->deleteAfterSwitch);

    view.saveButton().click();
    EXPECT_EQ(store.handedOver, std::vector<std::string>{docs / "concert.mp4"});
    EXPECT_TRUE(view.savingBox().isVisible());
    EXPECT_FALSE(view.saveButton().isEnabled());
    saveSnapshot(view, "export-view-saving");

    // Saved and deleted: the list comes back without it, the box goes a second later.
    ASSERT_TRUE(store.finish(docs / "concert.mp4", true));
    // The outcome is acted on through the run loop, so pending work has to run before the list is
    // read again.
    loop.runPending();
    EXPECT_EQ(names(view), std::set<QString>{"beach.mp4"});
    EXPECT_TRUE(view.savingBox().isVisible());
    // The virtual clock stops at 0.9 s, just short of the second the box stays up; the next 0.1 s
    // completes it.
    loop.advance(0.9);
    EXPECT_TRUE(view.savingBox().isVisible());
    loop.advance(0.1);
    EXPECT_TRUE(view.savingBox().isHidden());
    EXPECT_TRUE(view.saveButton().isEnabled());
    // The check is looked up again, since the pointer taken before the save may belong to a row
    // the reload replaced.
    EXPECT_FALSE(checkOf(view, "beach.mp4")->isChecked());
    EXPECT_FALSE(std::filesystem::exists(docs / "concert.mp4"));
}

// A mouse click on a widget, as the window system delivers it.
void clickOn(QWidget& widget) {
    const QPointF inside(widget.width() / 2.0, widget.height() / 2.0);
    const QPointF global = widget.mapToGlobal(inside);
    // The last two button arguments differ in meaning: the one that caused the event, then those
    // still held. Left is still down after the press, and nothing is after the release.
    QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers before it returns, so callers can check the result at once. A mouse event
    // the widget ignores is passed on to its parent, which is how a click on a label can reach its
    // row.
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

TEST_F(ExportViewTest, AMouseClickOnTheRowOrItsCheckTogglesItOnce) {
    ExportView view(*controller, [] {});
    view.resize(420, 360);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));
    QAbstractButton* beach = checkOf(view, "beach.mp4");
    QLabel* name = nullptr;
    // The name label is found by its text among the labels that share the check button's parent,
    // the row.
    for (QLabel* label : beach->parentWidget()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("beach.mp4")) name = label;
    ASSERT_NE(name, nullptr);

    clickOn(*name);
    EXPECT_TRUE(beach->isChecked());
    EXPECT_EQ(entryOf("beach.mp4")->flag, FileInfo::kChecked);
    clickOn(*name);
    EXPECT_FALSE(beach->isChecked());
    EXPECT_EQ(entryOf("beach.mp4")->flag, FileInfo::kPlain);
    // The check itself takes its click: once, not again through the row.
    clickOn(*beach);
    // The two clicks on the name left the file unchecked, so a click counted by both the check and
    // the row would end unchecked again and fail here.
    EXPECT_TRUE(beach->isChecked());
    EXPECT_EQ(entryOf("beach.mp4")->flag, FileInfo::kChecked);
}

TEST_F(ExportViewTest, CancelOnlyRemovesTheBoxAndSaveDoesNotHandOverTwice) {
    ExportView view(*controller, [] {});
    checkOf(view, "beach.mp4")->click();
    view.saveButton().click();
    view.savingCancelButton().click();
    EXPECT_TRUE(view.savingBox().isHidden());
    EXPECT_TRUE(view.saveButton().isEnabled());

    view.saveButton().click();
    // The file is still checked and its first save has no answer yet, so the second press adds
    // nothing: one entry, not two.
    EXPECT_EQ(store.handedOver, std::vector<std::string>{docs / "beach.mp4"});
    // The first save still lands; the switch was off, so the file stays.
    ASSERT_TRUE(store.finish(docs / "beach.mp4", true));
    loop.runPending();
    EXPECT_EQ(names(view), (std::set<QString>{"beach.mp4", "concert.mp4"}));
}

TEST_F(ExportViewTest, EscapeCancelsTheSavingBoxThenClosesTheScreen) {
    ExportView view(*controller, [this] { ++doneCalls; });
    const auto escape = [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&view, &key);
    };
    // No file is checked, yet the saving box still comes up and takes the first Escape, which is
    // why doneCalls is 0 until the second.
    view.saveButton().click();
    escape();
    EXPECT_FALSE(controller->savingBoxVisible());
    EXPECT_EQ(doneCalls, 0);
    escape();
    escape();  // already closing: once only
    EXPECT_EQ(doneCalls, 1);
}

TEST_F(ExportViewTest, NothingToExportSaysSo) {
    store.compatible.clear();
    // The controller listed the videos when SetUp built it, so emptying the store shows only after
    // a reload.
    controller->reloadFiles();
    ExportView view(*controller, [] {});
    EXPECT_EQ(view.list().count(), 0);
    // The view is never shown in this test, so isVisible() would be false for every child;
    // isHidden() tells whether the widget itself was hidden.
    EXPECT_TRUE(view.list().isHidden());
    EXPECT_FALSE(view.emptyNote().isHidden());
}

TEST_F(ExportViewTest, DoneLetsTheControllerGoBeforeItIsDestroyed) {
    // The callback destroys the controller while the click on Done is still being handled, so the
    // view must not touch the controller once the callback has run.
    ExportView view(*controller, [this] {
        ++doneCalls;
        controller.reset();  // the pane closes the screen
    });
    view.doneButton().click();
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(controller, nullptr);
    // Late clicks on the closing view reach nobody.
    view.saveButton().click();
    view.checkButton(0)->click();
    EXPECT_TRUE(store.handedOver.empty());
}

}  // namespace
}  // namespace md::test
