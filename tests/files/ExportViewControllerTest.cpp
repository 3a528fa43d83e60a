/*
 * Drives the screen that saves finished videos from the current folder to the photo store. Rows
 * are checked by name, saveToPhotos() hands the checked files to a fake store, and the test then
 * reports each save as done or failed through finish(). Deletion, the list and the saving box
 * follow from those reports. A fake loop runs queued work and moves the clock, so list and box are
 * looked at after runPending() or advance().
 */
#include "files/ExportViewController.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/FilesPaneFixture.h"

namespace md {
namespace {

class ExportViewControllerTest : public ::testing::Test, protected test::PaneFixture {
  protected:
    ExportViewController open(std::vector<FilesPaneHost::ActiveFile> jobs = {}) {
        return ExportViewController({loop, store, documents, current.get(), std::move(jobs)});
    }
    // A name that is not listed presses nothing, so a wrong name shows up only in later
    // expectations.
    void check(ExportViewController& screen, const std::string& name) {
        for (size_t i = 0; i < screen.rowCount(); ++i)
            if (screen.files()[i].name == name) screen.cellForRow(i).pressCheckButton();
    }
    std::vector<std::string> names(const ExportViewController& screen) {
        std::vector<std::string> out;
        for (const FileInfo& f : screen.files()) out.push_back(f.name);
        // Sorted, because the tests do not rely on the order of the listing.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ExportViewControllerTest, ListsOnlyCompatibleFinishedVideosThatAreNotDownloading) {
    for (const char* name : {"a.mp4", "b.mp4", "song.mp3", "busy.mp4", "partial.mp4"})
        store.compatible.insert(write(name, name));
    // A partial download left by a crash is no video to save.
    write(".partial.mp4.mdresume", R"({"url":"http://127.0.0.1:1/p.mp4","written":4})");
    std::filesystem::create_directories(doc("Sub"));
    // The folder is marked compatible too, so it can be left out only for being a folder.
    store.compatible.insert(doc("Sub"));
    write("Sub/x.mp4", "x");
    current.set(doc("Sub"));
    {
        ExportViewController screen = open();
        EXPECT_TRUE(screen.files().empty());  // ".." is never offered
    }
    current.set(documents);
    store.compatible.erase(doc("song.mp3"));
    // The job's name differs from busy.mp4 in case and must still match it.
    ExportViewController screen = open({{documents, "BUSY.mp4"}});
    EXPECT_EQ(names(screen), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    ExportTableViewCell cell = screen.cellForRow(0);
    EXPECT_STREQ(cell.checkImage(), "unchecked.png");
    EXPECT_EQ(cell.fileInfo.rfind("Date: ", 0), 0u);
    EXPECT_FALSE(screen.deleteAfterSwitch);
}

TEST_F(ExportViewControllerTest, SavingWithDeleteRemovesOnlySavedFiles) {
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) store.compatible.insert(write(name, name));
    ExportViewController screen = open();
    screen.deleteAfterSwitch = true;
    check(screen, "a.mp4");
    check(screen, "b.mp4");
    check(screen, "c.mp4");
    screen.saveToPhotos();
    EXPECT_TRUE(screen.savingBoxVisible());
    EXPECT_EQ(store.pending.size(), 3u);
    // The pane moves to another folder holding a file of the same name meanwhile.
    write("Other/a.mp4", "other");
    // The delete has to use the path that was handed over. Joining the name to the pane's current
    // folder would remove Other/a.mp4 instead.
    current.set(doc("Other"));
    ASSERT_TRUE(store.finish(doc("b.mp4"), false));
    ASSERT_TRUE(store.finish(doc("a.mp4"), true));
    EXPECT_FALSE(std::filesystem::exists(doc("a.mp4")));
    EXPECT_TRUE(std::filesystem::exists(doc("Other/a.mp4")));
    EXPECT_TRUE(std::filesystem::exists(doc("b.mp4")));  // a failed save never deletes
    ASSERT_TRUE(store.finish(doc("c.mp4"), true));
    loop.runPending();
    EXPECT_EQ(names(screen), (std::vector<std::string>{"b.mp4"}));
    EXPECT_TRUE(screen.savingBoxVisible());
    // The box stays for one second after the last report: still up at 0.9, gone at 1.0.
    loop.advance(0.9);
    EXPECT_TRUE(screen.savingBoxVisible());
    loop.advance(0.1);
    EXPECT_FALSE(screen.savingBoxVisible());
}

TEST_F(ExportViewControllerTest, ARunWithNothingCheckedWaitsForCancel) {
    store.compatible.insert(write("a.mp4", "a"));
    ExportViewController screen = open();
    screen.saveToPhotos();
    // With nothing handed over no report can arrive, so time alone must not close the box.
    loop.advance(10);
    EXPECT_TRUE(screen.savingBoxVisible());
    screen.cancelSavingBox();
    EXPECT_FALSE(screen.savingBoxVisible());
    EXPECT_TRUE(store.handedOver.empty());
}

TEST_F(ExportViewControllerTest, SaveAfterCancelDoesNotHandOverPendingVideosAgain) {
    store.compatible.insert(write("a.mp4", "a"));
    store.compatible.insert(write("b.mp4", "b"));
    ExportViewController screen = open();
    check(screen, "a.mp4");
    screen.saveToPhotos();
    // Cancelling closes the box but does not take back the save of a.mp4, which the store still
    // holds. The second run may therefore hand over b.mp4 only.
    screen.cancelSavingBox();
    check(screen, "b.mp4");
    screen.saveToPhotos();
    EXPECT_EQ(store.handedOver, (std::vector<std::string>{doc("a.mp4"), doc("b.mp4")}));
    // A report after the screen closed is dropped.
    {
        ExportViewController gone = open();
        check(gone, "a.mp4");
        gone.saveToPhotos();
    }
    // a.mp4 is pending twice, once from each screen, so both calls find a save to finish. One of
    // them belongs to a screen that is already destroyed and must not be touched.
    EXPECT_TRUE(store.finish(doc("a.mp4"), true));
    EXPECT_TRUE(store.finish(doc("a.mp4"), true));
    loop.runPending();
}

}  // namespace
}  // namespace md
