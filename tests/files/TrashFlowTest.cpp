// Deleting from the desktop's file list: to the trash of a temporary XDG_DATA_HOME, Undo, and
// deletion for good after a question.
#include "files/TrashFlow.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/FileOperations.h"
#include "tests/support/FilesPaneFixture.h"
#include "tests/support/TrashHome.h"

namespace md {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Puts the trash under the pane fixture's own temporary home. The base class is built before the
// members, so home is ready when trashHome is made from it.
class TrashFlowTest : public ::testing::Test, protected test::PaneFixture {
  protected:
    test::TrashHome trashHome{home / "data"};
    TrashFlow& flow() { return pane.trash(); }
    std::string inTrash(const std::string& relative) const {
        return trashHome.trash() + "/" + relative;
    }
};

TEST_F(TrashFlowTest, MovesToTheTrashAndUndoBringsItBack) {
    write("clip.mp4", "clip");
    write("Folder/a.txt", "a");
    pane.updateDownloadsTable();
    int changes = 0;
    flow().onChange = [&] { ++changes; };
    // A file and a whole folder go in one call; they count as two items in the notice, and one
    // Undo later brings both back.
    flow().moveToTrash({doc("clip.mp4"), doc("Folder")});
    EXPECT_EQ(TempDir::read(inTrash("files/clip.mp4")), "clip");
    EXPECT_EQ(TempDir::read(inTrash("files/Folder/a.txt")), "a");
    std::string info = TempDir::read(inTrash("info/clip.mp4.trashinfo"));
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + doc("clip.mp4") + "\nDeletionDate=", 0), 0u)
        << info;
    EXPECT_EQ(rowOf("clip.mp4"), -1) << "the listing was read again";
    EXPECT_EQ(flow().notice(), "2 items moved to the Trash");
    EXPECT_TRUE(flow().canUndo());
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(host.dropped.empty()) << "positions stay while Undo is offered";

    // Half the offer's time has passed, so Undo must still work; the next test goes beyond the
    // full time.
    loop.advance(TrashFlow::kUndoSeconds / 2);
    flow().undo();
    EXPECT_EQ(TempDir::read(doc("clip.mp4")), "clip");
    EXPECT_EQ(TempDir::read(doc("Folder/a.txt")), "a");
    EXPECT_FALSE(fs::exists(inTrash("info/clip.mp4.trashinfo")));
    EXPECT_GE(rowOf("clip.mp4"), 0);
    EXPECT_FALSE(flow().canUndo());
    EXPECT_TRUE(flow().notice().empty());
    EXPECT_TRUE(host.dropped.empty());
    EXPECT_TRUE(ui.shown.empty());
}

// The Undo offer ends after a while (the positions go then), and with the next move.
TEST_F(TrashFlowTest, UndoEndsAfterAFewSeconds) {
    write("a.mp4", "a");
    write("b.mp4", "b");
    pane.updateDownloadsTable();
    flow().moveToTrash({doc("a.mp4")});
    EXPECT_EQ(flow().notice(), "\u201ca.mp4\u201d moved to the Trash");
    flow().moveToTrash({doc("b.mp4")});
    // The second move ends the offer for a.mp4, so its position is dropped at once, while b.mp4
    // keeps its own until the offer runs out.
    ASSERT_EQ(host.dropped.size(), 1u);
    EXPECT_EQ(host.dropped[0].first, FileOperations::fileUrlKey(doc("a.mp4")));
    // Just past the end of the offer for b.mp4, whose position is the second one dropped.
    loop.advance(TrashFlow::kUndoSeconds + 0.5);
    EXPECT_FALSE(flow().canUndo());
    EXPECT_TRUE(flow().notice().empty());
    EXPECT_EQ(host.dropped.size(), 2u);
    // With no offer left, Undo must change nothing: b.mp4 stays in the trash.
    flow().undo();
    EXPECT_FALSE(fs::exists(doc("b.mp4")));
    EXPECT_TRUE(fs::exists(inTrash("files/b.mp4")));
}

// A file being downloaded stays (the pane's alert says why); Shift+Delete asks, and deletes for
// good only on "Delete".
TEST_F(TrashFlowTest, BusyFilesStayAndDeletingForGoodAsks) {
    write("busy.mp4", "partial");
    write("gone.mp4", "gone");
    // A running job is named by folder and file name; it is what makes busy.mp4 count as being
    // downloaded.
    host.jobs = {{documents, "busy.mp4"}};
    pane.updateDownloadsTable();
    flow().moveToTrash({doc("busy.mp4")});
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Delete File");
    EXPECT_TRUE(fs::exists(doc("busy.mp4")));
    EXPECT_FALSE(flow().canUndo());

    flow().deleteForGood({doc("gone.mp4")});
    // Earlier dialogs stay in the list: the first is the alert about busy.mp4, the second is this
    // question.
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.last().title, "Delete \u201cgone.mp4\u201d for good?");
    ASSERT_TRUE(ui.tap("Cancel"));
    EXPECT_TRUE(fs::exists(doc("gone.mp4")));
    // Cancel ended the first question, so the deletion has to be asked for again.
    flow().deleteForGood({doc("gone.mp4")});
    ASSERT_TRUE(ui.tap("Delete"));
    EXPECT_FALSE(fs::exists(doc("gone.mp4")));
    EXPECT_FALSE(fs::exists(inTrash("files/gone.mp4")));
    EXPECT_EQ(rowOf("gone.mp4"), -1);
    // No Undo follows a deletion for good, so the position goes right away; busy.mp4 stayed and
    // keeps its own.
    ASSERT_EQ(host.dropped.size(), 1u);
}

// Undo cannot put back what something else has replaced meanwhile: it stays in the trash.
TEST_F(TrashFlowTest, UndoLeavesATakenPlaceAlone) {
    write("song.mp3", "old");
    flow().moveToTrash({doc("song.mp3")});
    write("song.mp3", "new");
    flow().undo();
    EXPECT_EQ(TempDir::read(doc("song.mp3")), "new");
    EXPECT_EQ(TempDir::read(inTrash("files/song.mp3")), "old");
    // One alert tells that the old file could not come back.
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Undo");
}

}  // namespace
}  // namespace md
