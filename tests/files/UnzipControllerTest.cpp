/*
 * Runs UnzipController against a virtual main loop, a recording UI and a temporary folder, and
 * checks what the user and the callers get to see. A tap calls extractZip, which accepts or
 * refuses the name at once; the extraction runs on a worker, and the loop must be pumped for it to
 * end. Handlers collect panel states, refreshes and results during the run, and the tests compare
 * them after waitForIdle.
 */
#include "files/UnzipController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "tests/files/ZipFixture.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeZip;

// The controller on a virtual main loop with the documents folder as the current directory.
class UnzipControllerTest : public ::testing::Test {
  protected:
    // The controller is handed the loop, the UI and the current directory, so all three are
    // declared before it: they are built earlier and destroyed later.
    UnzipControllerTest() : currentDir(docs.path()), controller(loop, ui, currentDir) {
        controller.setFinishedHandler([this](const UnzipResult& r) { results.push_back(r); });
    }

    // Uses EXPECT_TRUE because a fatal ASSERT cannot stand in a function that returns a value; the
    // path comes back even when writing failed.
    std::string makeZip(const std::string& name, const std::vector<test::ZipEntrySpec>& entries) {
        std::string path = docs / name;
        EXPECT_TRUE(writeZip(path, entries));
        return path;
    }
    // Pumps the main loop while the worker runs, until everything tapped has finished.
    void waitForIdle() {
        ASSERT_TRUE(loop.waitUntil([this] { return !controller.isExtracting(); }));
        // The wait ends when isExtracting turns false; this last round runs what is still posted
        // by then, so that the collected records are complete.
        loop.runPending();
    }
    // Checks title and button of each alert shown so far and returns the messages in order. Alerts
    // add up, so a test with several runs clears ui.shown in between.
    std::vector<std::string> alertMessages() const {
        std::vector<std::string> messages;
        for (const auto& c : ui.shown) {
            EXPECT_EQ(c.title, "Unzip Error");
            EXPECT_EQ(c.cancelButton, "OK");
            messages.push_back(c.message);
        }
        return messages;
    }

    TempDir docs;
    test::VirtualRunLoop loop;
    test::RecordingUI ui;
    CurrentDirectory currentDir;
    UnzipController controller;
    std::vector<UnzipResult> results;
};

TEST_F(UnzipControllerTest, EachExtractionGoesIntoANewFolderNamedAfterTheArchive) {
    // The second run finds the first folder taken and numbers its own. The number goes before the
    // last dot of the folder name, so my.photos becomes my-1.photos, not my.photos-1; the ending
    // .ZIP counts as .zip.
    struct Case {
        const char* zip;
        const char* first;
        const char* second;
    } cases[] = {{"photos.zip", "photos", "photos-1"},
                 {"my.photos.zip", "my.photos", "my-1.photos"},
                 {"Shout.ZIP", "Shout", "Shout-1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        std::string zip = makeZip(c.zip, {{.name = "inside.txt", .content = c.zip}});
        for (const char* folder : {c.first, c.second}) {
            ASSERT_TRUE(controller.extractZip(zip));
            waitForIdle();
            // The content is the archive's own name, so a file from another case would not match.
            EXPECT_EQ(TempDir::read(docs / folder + "/inside.txt"), c.zip) << folder;
            ASSERT_FALSE(results.empty());
            EXPECT_EQ(results.back().folder, docs / folder);
            EXPECT_TRUE(results.back().succeeded);
        }
    }
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(UnzipControllerTest, OnlyZipFilesAreExtracted) {
    for (const char* name : {"song.mp3", "archive.zip.part", "zip", "notes.tar.gz"})
        EXPECT_FALSE(controller.extractZip(docs / name)) << name;
    EXPECT_FALSE(controller.isExtracting());
}

TEST_F(UnzipControllerTest, PanelShowsTheArchiveAndTheProgressWhileItRuns) {
    std::string zip = makeZip("four.zip", {{.name = "one/"},
                                           {.name = "one/a.txt", .content = "a"},
                                           {.name = "b.txt", .content = "b"},
                                           {.name = "c.txt", .content = "c"}});
    // The state at one panel change, copied because the controller moves on before the test
    // compares it.
    struct Frame {
        UnzipPanel panel;
        bool unzipping;
        bool idleTimerDisabled;
    };
    std::vector<Frame> frames;
    controller.setPanelChangedHandler([&] {
        frames.push_back({controller.unzipView(), controller.bUnzipping(), ui.idleTimerDisabled});
    });
    std::vector<bool> folderListedEmptyOrFull;
    std::vector<bool> unzippingAtRefresh;
    // Records at each refresh whether the new folder is there and whether the extraction still
    // runs.
    controller.setListingChangedHandler([&] {
        folderListedEmptyOrFull.push_back(fs::exists(docs / "four"));
        unzippingAtRefresh.push_back(controller.bUnzipping());
    });

    ASSERT_TRUE(controller.extractZip(zip));
    waitForIdle();

    std::vector<float> progress;
    std::vector<std::string> labels;
    for (const auto& f : frames) {
        if (f.panel.visible) {
            EXPECT_TRUE(f.unzipping);
            EXPECT_TRUE(f.idleTimerDisabled);
        }
        // Zero and repeats are left out, so just the steps of the bar remain, however many times
        // the panel changed.
        if (f.panel.unzipProgress > 0 &&
            (progress.empty() || progress.back() != f.panel.unzipProgress))
            progress.push_back(f.panel.unzipProgress);
        if (labels.empty() || labels.back() != f.panel.unzipLabel)
            labels.push_back(f.panel.unzipLabel);
    }
    // With four entries the steps match (n + 0.5) / 4: 0.375, 0.625 and 0.875 for n = 1 to 3; the
    // fourth would be 1.125 and shows as 1.0.
    EXPECT_EQ(progress, (std::vector<float>{0.375f, 0.625f, 0.875f, 1.0f}));
    // The first label has no count yet. Folder entries count as files here, so one/ and the three
    // texts make four.
    EXPECT_EQ(labels, (std::vector<std::string>{"Extracting file four. Please wait.",
                                                "Extracting file four. Please wait. 4 files."}));
    ASSERT_FALSE(frames.empty());
    EXPECT_FALSE(frames.back().panel.visible);
    EXPECT_FALSE(frames.back().unzipping);
    // Refreshed once the folder exists, and again after the extraction ended.
    EXPECT_EQ(folderListedEmptyOrFull, (std::vector<bool>{true, true}));
    EXPECT_EQ(unzippingAtRefresh, (std::vector<bool>{true, false}));
    EXPECT_FALSE(ui.idleTimerDisabled);
    // The counters keep their last values after the panel is gone.
    EXPECT_EQ(controller.unzipFiles(), 4);
    EXPECT_EQ(controller.unzipCurrent(), 4);
    EXPECT_EQ(TempDir::read(docs / "four/one/a.txt"), "a");
}

// Both archives fail to open, which is told in an alert instead of the panel; opened stays false
// and the result names no folder.
TEST_F(UnzipControllerTest, AFileThatIsNoArchiveSaysSoAndLeavesNoFolder) {
    struct Case {
        const char* zip;
        const char* content;
        const char* message;
    } cases[] = {
        {"notes.zip", "just some text", "notes.zip: not a zip archive"},
        // The start of an archive whose download broke off.
        {"partial.zip", "PK\x03\x04 and then nothing that makes sense",
         "partial.zip: damaged or incomplete zip archive"},
    };
    // Stays true once set, so a panel that shows just for a moment is noticed too.
    bool panelShown = false;
    controller.setPanelChangedHandler([&] { panelShown |= controller.unzipView().visible; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        ui.shown.clear();
        docs.write(c.zip, c.content);
        ASSERT_TRUE(controller.extractZip(docs / c.zip));
        waitForIdle();
        EXPECT_EQ(alertMessages(), std::vector<std::string>{c.message});
        EXPECT_FALSE(fs::exists(docs / fs::path(c.zip).stem()));
        EXPECT_FALSE(results.back().opened);
        EXPECT_TRUE(results.back().folder.empty());
        EXPECT_FALSE(results.back().succeeded);
    }
    EXPECT_FALSE(panelShown);
    EXPECT_FALSE(controller.bUnzipping());
    EXPECT_FALSE(ui.idleTimerDisabled);
}

TEST_F(UnzipControllerTest, AnEmptyArchiveIsASuccessWithNoFiles) {
    ASSERT_TRUE(writeZip(docs / "empty.zip", {}));
    std::vector<std::string> labels;
    controller.setPanelChangedHandler([&] {
        if (labels.empty() || labels.back() != controller.unzipView().unzipLabel)
            labels.push_back(controller.unzipView().unzipLabel);
    });
    ASSERT_TRUE(controller.extractZip(docs / "empty.zip"));
    waitForIdle();
    EXPECT_TRUE(ui.shown.empty());
    // Unlike a broken archive, this one opens: the folder is made, and the label gets its count
    // even though it is 0.
    EXPECT_EQ(labels, (std::vector<std::string>{"Extracting file empty. Please wait.",
                                                "Extracting file empty. Please wait. 0 files."}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].succeeded);
    EXPECT_TRUE(fs::is_directory(docs / "empty"));
    EXPECT_TRUE(fs::is_empty(docs / "empty"));
}

TEST_F(UnzipControllerTest, FailedEntriesAreToldInOneAlertAtTheEnd) {
    std::string zip =
        makeZip("mixed.zip", {{.name = "a.txt", .content = "a"},
                              {.name = "../up.txt", .content = "up"},
                              {.name = "locked.txt", .content = "x", .password = "pw"},
                              {.name = "b.txt", .content = "b"}});
    ASSERT_TRUE(controller.extractZip(zip));
    waitForIdle();
    // Failures come first, then the skipped entries. The total of 4 counts the skipped entry too,
    // but just locked.txt counts as failed: it needs a password and none is given.
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"1 of 4 entries failed:\n"
                                                        "locked.txt: encrypted\n"
                                                        "1 entry skipped as unsafe:\n"
                                                        "../up.txt: leads outside the folder"});
    ASSERT_EQ(results.size(), 1u);
    // Not a success, although a.txt and b.txt were written.
    EXPECT_FALSE(results[0].succeeded);
    EXPECT_EQ(TempDir::read(docs / "mixed/a.txt"), "a");
    EXPECT_EQ(TempDir::read(docs / "mixed/b.txt"), "b");
    EXPECT_FALSE(fs::exists(docs / "mixed/locked.txt"));
    EXPECT_FALSE(fs::exists(docs / "up.txt"));
}

TEST_F(UnzipControllerTest, ASecondArchiveWaitsForTheRunningOne) {
    std::string a =
        makeZip("a.zip", {{.name = "a.txt", .content = test::patternedBytes(200'000, 1)}});
    std::string b = makeZip("b.zip", {{.name = "b.txt", .content = "b"}});
    // Equal labels in a row are merged, so the list shows the order of the archives and would
    // reveal any mixing of the two.
    std::vector<std::string> labels;
    controller.setPanelChangedHandler([&] {
        if (labels.empty() || labels.back() != controller.unzipView().unzipLabel)
            labels.push_back(controller.unzipView().unzipLabel);
    });
    // The running extraction cannot finish before the main loop runs, so these taps all land
    // while a.zip is being extracted.
    EXPECT_TRUE(controller.extractZip(a));
    EXPECT_TRUE(controller.extractZip(b));
    EXPECT_TRUE(controller.extractZip(a));  // already running: ignored
    EXPECT_TRUE(controller.extractZip(b));  // already waiting: ignored
    waitForIdle();

    EXPECT_EQ(labels,
              (std::vector<std::string>{
                  "Extracting file a. Please wait.", "Extracting file a. Please wait. 1 file.",
                  "Extracting file b. Please wait.", "Extracting file b. Please wait. 1 file."}));
    // Four taps give two results and no numbered folders, as the repeated taps add nothing to the
    // queue.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].folder, docs / "a");
    EXPECT_EQ(results[1].folder, docs / "b");
    EXPECT_FALSE(fs::exists(docs / "a-1"));
    EXPECT_FALSE(fs::exists(docs / "b-1"));

    // Once it has finished, the same archive extracts again into a fresh folder.
    EXPECT_TRUE(controller.extractZip(a));
    waitForIdle();
    EXPECT_EQ(results.back().folder, docs / "a-1");
}

TEST_F(UnzipControllerTest, NothingHappensWhenTheFolderCannotBeCreated) {
    std::string zip = makeZip("photos.zip", {{.name = "a.txt", .content = "a"}});
    docs.write("plainfile", "not a folder");
    // A folder cannot be made below a plain file, so creating photos there fails. The tap itself
    // is still accepted; the failure shows in the result alone, as an empty folder name, with no
    // alert.
    currentDir.set(docs / "plainfile/below");
    int refreshes = 0;
    controller.setListingChangedHandler([&] { ++refreshes; });
    bool panelShown = false;
    controller.setPanelChangedHandler([&] { panelShown |= controller.unzipView().visible; });

    ASSERT_TRUE(controller.extractZip(zip));
    waitForIdle();
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_FALSE(panelShown);
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(ui.idleTimerDisabled);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].folder.empty());
    EXPECT_FALSE(results[0].succeeded);
}

TEST(UnzipControllerLifetimeTest, DestroyingTheControllerWaitsAndDropsItsPostedWork) {
    TempDir docs;
    ASSERT_TRUE(writeZip(docs / "x.zip", {{.name = "x.txt", .content = "x"}}));
    test::VirtualRunLoop loop;
    test::RecordingUI ui;
    CurrentDirectory currentDir(docs.path());
    bool refreshed = false;
    {
        // The controller dies at the end of this block with x.zip accepted and y.zip waiting.
        // There is no y.zip on disk, which extractZip does not check.
        UnzipController controller(loop, ui, currentDir);
        controller.setListingChangedHandler([&] { refreshed = true; });
        ASSERT_TRUE(controller.extractZip(docs / "x.zip"));
        ASSERT_TRUE(controller.extractZip(docs / "y.zip"));
    }
    // Runs what may still be queued in the loop. The handler must not be called from there,
    // although x.txt proves that the running extraction was finished first; the waiting one was
    // dropped.
    loop.runPending();
    EXPECT_FALSE(refreshed);
    EXPECT_EQ(TempDir::read(docs / "x/x.txt"), "x");
    EXPECT_FALSE(fs::exists(docs / "y"));
}

}  // namespace
}  // namespace md
