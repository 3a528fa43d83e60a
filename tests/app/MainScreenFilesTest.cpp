/*
 * Drives the files pane through a launched app: each test puts real files in the documents folder,
 * enters files mode, taps rows, and compares the drawn state, the disk and what the fakes
 * recorded. The fixture supplies the fake services, whose event loop moves only when a test runs,
 * advances or waits on it, so work still in progress can be inspected first. Files written behind
 * the pane's back appear after the folder is read again, which is why tests write first and switch
 * mode or refresh afterwards. Row numbers are looked up by name just before use because they shift
 * with the listing.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "base/SettingsKeys.h"
#include "conversion/ConversionChoices.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/XdgPaths.h"
#include "playback/PlayState.h"
#include "tests/support/FakeAppServices.h"
#include "tests/support/MediaClip.h"
#include "tests/support/PythonZip.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

// The main screen's files pane on a real documents folder in a temporary home, with the pane's
// host calls reaching the screen's own collaborators.
class MainScreenFilesTest : public ::testing::Test, protected test::FakeAppServices {
  protected:
    // The address is stored before didFinishLaunching so that it is in place for the launch, and
    // it points at this machine, so loading it needs no outside network. A failed ASSERT here
    // leaves launch() but not the test that called it.
    void launch() {
        settings.setString("saved url 1", "http://127.0.0.1:9/page");
        ASSERT_TRUE(app.didFinishLaunching(services));
        loop.runPending();
    }
    MainViewController& screen() { return *app.viewController(); }
    std::string documents() const { return app.documentsDirectory(); }
    std::string doc(const std::string& relative) const { return documents() + "/" + relative; }
    // Creates missing parent folders and replaces an existing file. The stream is a temporary that
    // closes at the end of its statement, so the full size is on disk when the path is returned.
    std::string write(const std::string& relative, size_t size) const {
        std::string path = doc(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    // Ages are measured from the loop's clock, not the system's. Access and modification time are
    // both set, cut down to whole seconds.
    void age(const std::string& path, double secondsAgo) const {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(loop.now() - secondsAgo);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    // The row of the entry named `name`; fails the test when there is none.
    size_t rowOf(const std::string& name) {
        // The index holds for the current listing only, so ask again after each change. A missing
        // name yields files.size(), one past the last row, and the test runs on because
        // ADD_FAILURE does not stop it.
        const auto& files = screen().filesPane().files();
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].name == name) return i;
        ADD_FAILURE() << name << " is not listed";
        return files.size();
    }
    // Parses a fresh snapshot on each call; a value kept from an earlier call does not follow
    // later changes.
    nlohmann::json filesState() { return nlohmann::json::parse(screen().viewStateJson())["files"]; }
    // Reads the positions back from disk rather than from the screen's memory, which shows that a
    // change was really saved.
    PlayState::List storedPositions() {
        return PlayState::loadPlayStates(PlayState::getPlayStateFile(app.privateDirectory()));
    }
    // Keeps the list's order, so comparing two results checks order as well as content.
    static std::vector<std::string> keys(const PlayState::List& list) {
        std::vector<std::string> found;
        for (const auto& state : list) found.push_back(state.filePath());
        return found;
    }

    // Declaration order matters: paths needs home, and app needs paths, settings and ui.
    // Destruction runs backwards, so app goes first.
    test::TempDir home;
    XdgPaths paths{home.path()};
    JsonSettingsStore settings;
    test::RecordingUI ui;
    MainAppDelegate app{paths, settings, ui};
    // What the players were started on since the last clearPlayed(): "music <first of the
    // queue>", "video <movie>".
    std::vector<std::string> played() const {
        // Music is judged by the creation count and the current queue, so several music starts
        // give one entry, while each video player still present gives its own. Music comes first
        // in the result whatever was started first.
        std::vector<std::string> started;
        if (queuePlayers.created > musicSeen_ && queuePlayers.current &&
            !queuePlayers.current->paths().empty())
            started.push_back("music " + queuePlayers.current->paths().front());
        for (size_t i = videoSeen_; i < videoPlayers.players.size(); ++i)
            if (videoPlayers.players[i])
                started.push_back("video " + videoPlayers.players[i]->contentPath());
        return started;
    }
    // Moves the two marks up to the present counts; the fakes' own records stay as they are.
    void clearPlayed() {
        musicSeen_ = queuePlayers.created;
        videoSeen_ = videoPlayers.players.size();
    }

  private:
    int musicSeen_ = 0;
    size_t videoSeen_ = 0;
};

TEST_F(MainScreenFilesTest, TheFilesModeReadsTheFolderAndTheViewStateDrawsThePane) {
    launch();
    write("Music/a.mp3", 10);
    write("Music/b.mp3", 10);
    age(write("fresh.mp3", 2000), 60);
    age(write("old.mp4", 30000), 3600);
    // The files were written after the launch, and the pane has not read the folder yet.
    EXPECT_TRUE(screen().filesPane().files().empty());

    screen().updateUI(MainViewController::kFilesMode);
    nlohmann::json files = filesState();
    EXPECT_EQ(files["folder"], documents());
    EXPECT_EQ(files["header"], "Downloads Folder");
    EXPECT_EQ(files["editMode"], FilesPane::EDIT_NONE);
    EXPECT_FALSE(files["extraction"]["visible"]);
    EXPECT_FALSE(files["convert"]["visible"]);
    // Keyed by title so that the checks do not depend on sort order. Three entries also means that
    // the top folder has no ".." row.
    std::map<std::string, nlohmann::json> rows;
    for (const auto& row : files["rows"]) rows[row["title"]] = row;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows["Music"]["detail"], "2 Files");
    EXPECT_EQ(rows["Music"]["icon"], "folder.png");
    // One minute old counts as new and is drawn red with the "new" icon; the movie aged one hour
    // does not.
    EXPECT_TRUE(rows["fresh.mp3"]["detailRed"]);
    EXPECT_EQ(rows["fresh.mp3"]["icon"], "musicnew.png");
    EXPECT_FALSE(rows["old.mp4"]["detailRed"]);
    EXPECT_EQ(rows["old.mp4"]["icon"], "movie.png");

    // Rename mode shows in the rows; going to a tab ends it.
    screen().filesPane().doAction();
    ASSERT_TRUE(ui.tap("Rename"));
    files = filesState();
    EXPECT_EQ(files["editMode"], FilesPane::EDIT_RENAME);
    // The drawn rows and the pane's files share one numbering, so an index from rowOf() fits both.
    EXPECT_TRUE(files["rows"][rowOf("old.mp4")]["renameButton"]);
    screen().updateUI(1);
    EXPECT_EQ(filesState()["editMode"], FilesPane::EDIT_NONE);

    // Into a folder and the header follows.
    screen().updateUI(MainViewController::kFilesMode);
    screen().filesPane().didSelectRow(rowOf("Music"));
    EXPECT_EQ(filesState()["header"], "In Folder: Music");
}

TEST_F(MainScreenFilesTest, ATappedFileReachesItsPlayerSheetOrPreview) {
    struct Case {
        const char* name;
        size_t size;
        bool hideOpenIn;
        bool previewWorks;
        std::string expected;  // "music", "video", "preview", "sheet <tag>" or "alert"
    };
    // The sizes sit on the limits: an mp4 of 20480 bytes is previewed and one of 20481 gets the
    // sheet, while an mp3 of 1024 bytes is still previewed. For the movie the sheet is the same
    // whether or not Open In is hidden; for the text file that setting decides between preview and
    // sheet.
    const Case cases[] = {
        {"song.mp3", 2000, true, true, "music"},     {"tiny.mp3", 1024, true, true, "preview"},
        {"clip.mp4", 20481, true, true, "sheet 8"},  {"clip.mp4", 20481, false, true, "sheet 8"},
        {"small.mp4", 20480, true, true, "preview"}, {"notes.txt", 10, true, true, "preview"},
        {"notes.txt", 10, false, true, "sheet 9"},   {"notes.txt", 10, true, false, "alert"},
    };
    launch();
    screen().updateUI(MainViewController::kFilesMode);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.expected);
        // Each case starts from an empty folder, so leftovers of the previous one cannot be listed
        // or tapped.
        std::filesystem::remove_all(documents());
        std::filesystem::create_directories(documents());
        std::string path = write(c.name, c.size);
        settings.setBool(keys::kHideOpenIn, c.hideOpenIn);
        fileOpener.previews = c.previewWorks;
        // The pane is already in files mode, so it has to be told to read the folder again.
        screen().updateDownloadsTable();
        clearPlayed();
        fileOpener.previewed.clear();
        size_t shown = ui.shown.size();

        screen().filesPane().didSelectRow(rowOf(c.name));
        // The outcomes are tried in a fixed order. Sheets carry a tag other than 0 and alerts have
        // 0, and the alert is looked for before the preview, so a preview attempt that ends in an
        // alert counts as "alert".
        std::string got;
        if (!played().empty()) {
            // Cuts at the first space only, so "music /a b.mp3" gives "music" even when the path
            // has spaces.
            got = played().front().substr(0, played().front().find(' '));
            EXPECT_EQ(played().front(), got + " " + path);
        } else if (ui.shown.size() > shown && ui.last().tag != 0) {
            got = "sheet " + std::to_string(ui.last().tag);
        } else if (ui.shown.size() > shown) {
            got = "alert";
        } else if (!fileOpener.previewed.empty()) {
            got = "preview";
            EXPECT_EQ(fileOpener.previewed.front(), path);
        }
        EXPECT_EQ(got, c.expected);
        // Closes the sheet so that the next case does not start with one open. Alerts are left
        // alone.
        if (ui.shown.size() > shown && ui.last().tag != 0) ui.tap("Cancel");
    }
}

TEST_F(MainScreenFilesTest, OpenInOffersTheFileToTheDesktopsChooser) {
    launch();
    std::string path = write("notes.txt", 10);
    settings.setBool(keys::kHideOpenIn, false);
    screen().updateUI(MainViewController::kFilesMode);
    screen().filesPane().didSelectRow(rowOf("notes.txt"));
    ASSERT_EQ(ui.last().tag, ConversionChoices::kPlayOpenInSheetTag);
    ASSERT_TRUE(ui.tap("Open In..."));
    // The clock is moved on before the check, so an offer made from a short timer has been made by
    // then.
    loop.advance(1);
    EXPECT_EQ(fileOpener.offered, (std::vector<std::string>{path}));
    loop.runPending();
    // Once the pending work has run, the choices no longer hold the menu.
    EXPECT_FALSE(screen().conversionFlow().choices().hasOpenInMenu());
}

TEST_F(MainScreenFilesTest, PositionsLoadAtStartAndFollowDeletesMovesAndPlayers) {
    std::string file = PlayState::getPlayStateFile(app.privateDirectory());
    std::string a = doc("a.mp4");
    std::string music = doc("Music/b.mp4");
    std::string live = doc("Music Live/c.mp4");
    PlayState::List stored;
    for (const auto& [path, seconds] :
         std::vector<std::pair<std::string, double>>{{a, 30}, {music, 40}, {live, 50}})
        PlayState::savePlayState(stored, PlayState::keyFor(path), seconds);
    // Written before the launch, because the first check is that the launch loads them.
    ASSERT_TRUE(PlayState::savePlayStates(stored, file));
    write("a.mp4", 10);
    write("Music/b.mp4", 10);
    write("Music Live/c.mp4", 10);
    write("Music Live/d.mp4", 10);

    launch();
    EXPECT_EQ(keys(screen().playStates()), keys(stored));

    // Players keep their positions through the screen.
    screen().savePosition(live, 12.5);
    // Playback resumes one second before the saved point: 12.5 becomes 11.5, in memory and in the
    // file alike.
    EXPECT_DOUBLE_EQ(screen().resumePosition(live), 11.5);
    // The result points into the list, so the freshly read list is first assigned to a variable
    // that outlives the call.
    ASSERT_NE(PlayState::findPlayState(stored = storedPositions(), PlayState::keyFor(live)),
              nullptr);
    EXPECT_DOUBLE_EQ(PlayState::findPlayState(stored, PlayState::keyFor(live))->playStart(), 11.5);
    // Stopping at 99.95 of 100 seconds counts as having reached the end, so no position is stored
    // for this movie.
    screen().recordStop(doc("Music Live/d.mp4"), 99.95, 100);
    EXPECT_EQ(PlayState::findPlayState(stored = storedPositions(),
                                       PlayState::keyFor(doc("Music Live/d.mp4"))),
              nullptr);

    screen().updateUI(MainViewController::kFilesMode);
    // A single file goes at once, without a question; the folder below has to be confirmed.
    screen().filesPane().commitDelete(rowOf("a.mp4"));
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(keys(storedPositions()),
              (std::vector<std::string>{PlayState::keyFor(music), PlayState::keyFor(live)}));

    // Deleting a folder drops every key that starts with its own, a sibling's files included.
    screen().filesPane().commitDelete(rowOf("Music"));
    ASSERT_TRUE(ui.tap("Delete"));
    EXPECT_FALSE(std::filesystem::exists(doc("Music")));
    EXPECT_TRUE(storedPositions().empty());
    EXPECT_TRUE(screen().playStates().empty());
}

TEST_F(MainScreenFilesTest, ATappedZipIsExtractedIntoTheCurrentFolder) {
    launch();
    ASSERT_TRUE(test::writeZipWithPython(
        doc("songs.zip"), "with zipfile.ZipFile(out, 'w') as z:\n    z.writestr('one.mp3', data)\n",
        "tune"));
    // With Open In hidden the tap goes straight to extraction, with no sheet to answer.
    settings.setBool(keys::kHideOpenIn, true);
    screen().updateUI(MainViewController::kFilesMode);
    screen().filesPane().didSelectRow(rowOf("songs.zip"));
    // While it runs, its folder is busy: nothing may delete what it writes into.
    EXPECT_EQ(screen().extractionFolder(), documents());
    EXPECT_TRUE(screen().unzipController().isExtracting());

    ASSERT_TRUE(loop.waitUntil([&] { return !screen().unzipController().isExtracting(); }));
    EXPECT_EQ(screen().extractionFolder(), std::nullopt);
    // The contents land in a new folder named after the archive, songs.zip giving songs/, and the
    // pane lists it without being refreshed by the test.
    EXPECT_EQ(test::TempDir::read(doc("songs/one.mp3")), "tune");
    nlohmann::json files = filesState();
    EXPECT_FALSE(files["extraction"]["visible"]);
    EXPECT_EQ(files["rows"][rowOf("songs")]["detail"], "1 File");
}

TEST_F(MainScreenFilesTest, AFolderAnExtractionWritesIntoIsNotDeleted) {
    launch();
    std::filesystem::create_directories(doc("Inbox"));
    ASSERT_TRUE(test::writeZipWithPython(
        doc("Inbox/songs.zip"),
        "with zipfile.ZipFile(out, 'w') as z:\n    z.writestr('one.mp3', data)\n", "tune"));
    settings.setBool(keys::kHideOpenIn, true);
    screen().updateUI(MainViewController::kFilesMode);
    screen().filesPane().didSelectRow(rowOf("Inbox"));
    screen().filesPane().didSelectRow(rowOf("songs.zip"));
    // Going back up makes Inbox a row that can be deleted. The loop is not run in between, so an
    // extraction end that is delivered through it cannot arrive before the delete.
    screen().filesPane().didSelectRow(rowOf(".."));
    size_t shown = ui.shown.size();
    screen().filesPane().commitDelete(rowOf("Inbox"));
    ASSERT_EQ(ui.shown.size(), shown + 1);
    EXPECT_EQ(ui.last().title, "Delete File");
    // A plain notice without buttons, not the question with "Delete", so there is nothing to
    // confirm.
    EXPECT_TRUE(ui.last().buttons.empty());
    EXPECT_TRUE(std::filesystem::exists(doc("Inbox/songs.zip")));

    ASSERT_TRUE(loop.waitUntil([&] { return !screen().unzipController().isExtracting(); }));
    EXPECT_EQ(test::TempDir::read(doc("Inbox/songs/one.mp3")), "tune");
    // The same delete goes through once the extraction has ended, so the refusal lasts no longer
    // than the work.
    screen().filesPane().commitDelete(rowOf("Inbox"));
    ASSERT_TRUE(ui.tap("Delete"));
    EXPECT_FALSE(std::filesystem::exists(doc("Inbox")));
}

TEST_F(MainScreenFilesTest, ATappedMovieBecomesMusicAndIsPlayed) {
    launch();
    test::ClipOptions clip;
    clip.seconds = 3;
    // The conversion needs a real clip; the filler bytes from write() would not decode.
    ASSERT_TRUE(test::makeClip(doc("clip.mp4"), clip));
    screen().updateUI(MainViewController::kFilesMode);
    screen().filesPane().didSelectRow(rowOf("clip.mp4"));
    ASSERT_EQ(ui.last().tag, ConversionChoices::kMovieSheetTag);
    // The panel shows while it runs, and the screen redraws for it.
    std::string shownLabel;
    // The label is caught while the panel is visible, because it is hidden again by the time the
    // wait below returns.
    screen().setChangeObserver([&] {
        if (screen().conversionFlow().panel().visible)
            shownLabel = filesState()["convert"]["label"];
    });
    ASSERT_TRUE(ui.tap("Convert to Music"));

    ASSERT_TRUE(loop.waitUntil([&] { return !screen().conversionFlow().bConverting(); }, 60));
    // Runs what the end of the conversion left queued before the results are checked.
    loop.runPending();
    EXPECT_EQ(shownLabel, "Converting clip.mp4 to clip.aif");
    nlohmann::json files = filesState();
    EXPECT_FALSE(files["convert"]["visible"]);
    EXPECT_GT(std::filesystem::file_size(doc("clip.aif")), 1024u);
    EXPECT_LT(rowOf("clip.aif"), screen().filesPane().rowCount());
    // The converted file is started as music, although the tap was on a movie.
    EXPECT_EQ(played(), (std::vector<std::string>{"music " + doc("clip.aif")}));
}

TEST_F(MainScreenFilesTest, AHandedOverMovieIsPlayedFromWhereItWasCopied) {
    launch();
    std::filesystem::create_directories(doc("Other"));
    screen().updateUI(MainViewController::kFilesMode);
    screen().filesPane().didSelectRow(rowOf("Other"));
    std::string outside = home.write("outside/film.mp4", std::string(30000, 'x'));
    ASSERT_TRUE(app.handleOpenURL("file://" + outside));
    ASSERT_TRUE(loop.waitUntil([&] { return !screen().fileCopies().isCopying(); }, 60));
    // Playing starts a fixed delay after the hand-over, so the clock must pass it.
    loop.advance(MainAppDelegate::kPlayHandedOverFileDelay);
    // The copy lands in the documents folder, whatever folder the pane shows.
    EXPECT_EQ(played(), (std::vector<std::string>{"video " + doc("film.mp4")}));
}

TEST_F(MainScreenFilesTest, HandedOverFilesAreCopiedOnAWorkerOneAfterAnother) {
    launch();
    // Large enough that the copy is still running when the hand-over has been answered.
    std::string big = home.write("outside/big.mp3", std::string(64 << 20, 'b'));
    // Handed over while the big file is still being copied: it is accepted and has to wait its
    // turn. The label below therefore names the first file.
    std::string small = home.write("outside/small.mp3", std::string(1000, 's'));
    ASSERT_TRUE(app.handleOpenURL("file://" + big));
    ASSERT_TRUE(app.handleOpenURL("file://" + small));
    // Answered before the copy ended: the panel says what is being copied.
    EXPECT_TRUE(screen().fileCopies().isCopying());
    nlohmann::json copying = filesState()["copying"];
    EXPECT_TRUE(copying["visible"]);
    EXPECT_EQ(copying["label"], "Copying file big.mp3. Please wait.");

    // isCopying() covers the waiting file too: both are complete when it turns false.
    ASSERT_TRUE(loop.waitUntil([&] { return !screen().fileCopies().isCopying(); }, 60));
    EXPECT_FALSE(filesState()["copying"]["visible"]);
    EXPECT_EQ(std::filesystem::file_size(doc("big.mp3")), std::uintmax_t{64} << 20);
    EXPECT_EQ(std::filesystem::file_size(doc("small.mp3")), 1000u);

    // Only regular files are taken: a named pipe would hold the copy for ever.
    std::string pipe = home / "outside/pipe.mp3";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The refusal is immediate: the call returns false and no copy is begun.
    EXPECT_FALSE(app.handleOpenURL("file://" + pipe));
    EXPECT_FALSE(screen().fileCopies().isCopying());
}

TEST_F(MainScreenFilesTest, TheViewStateDumpsANameThatIsNotUtf8WithAReplacement) {
    launch();
    // In UTF-8 the byte E9 opens a three-byte sequence, but a dot follows, so the name is invalid.
    // The JSON library throws on such text by default when dumping; here the bad byte becomes
    // U+FFFD, the bytes EF BF BD.
    write("caf\xe9.mp3", 10);
    screen().updateUI(MainViewController::kFilesMode);
    nlohmann::json files = filesState();
    ASSERT_EQ(files["rows"].size(), 1u);
    EXPECT_EQ(files["rows"][0]["title"], "caf\xef\xbf\xbd.mp3");
}

}  // namespace
}  // namespace md
