/*
 * Drives single movies, batch play, the movie controls and the batch chooser on virtual time, with
 * fake players and screens. The fixture is the host that playback calls back into: it keeps
 * positions in a list and remembers which modal screen is up. A test loads the view, starts
 * playback, moves the clock with loop.advance and then checks the player, the screens and the
 * stored position. Some effects come at once, while others wait for a timer or for queued work, so
 * the advance and runPending calls between the checks are part of what is tested.
 */
#include "playback/VideoPlayback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "files/CurrentDirectory.h"
#include "playback/BatchPlayViewController.h"
#include "playback/PlayState.h"
#include "playback/PlayersLog.h"
#include "tests/support/FakeScreens.h"
#include "tests/support/FakeVideoPlayer.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

using Reason = VideoPlayer::FinishReason;

// Positions go through the real PlayState rules under the key of the path, so the expected starts
// below include the step back of one second. They stay in memory; no file is written.
class VideoTest : public ::testing::Test, protected VideoPlayback::Host {
  protected:
    double resumePosition(const std::string& path) override {
        return PlayState::resumePosition(states, PlayState::keyFor(path));
    }
    void recordStop(const std::string& path, double position, double duration) override {
        PlayState::recordStop(states, PlayState::keyFor(path), position, duration);
    }
    void presentModal(const std::string& screen) override { modal = screen; }
    // A dismissal that names another screen than the one shown changes nothing, so a late one
    // cannot close what was opened since.
    void dismissModal(const std::string& screen) override {
        if (modal == screen) modal.clear();
    }
    bool isPasscodeScreenShown() const override { return modal == "passcode"; }
    bool downloadsRunning() const override { return downloading; }

    const PlayState* stateOf(const std::string& path) {
        return PlayState::findPlayState(states, PlayState::keyFor(path));
    }
    // The player the factory made last. It needs a playback started before, and it can still be
    // asked for its state after the playback has let go of it.
    test::FakeVideoPlayer& movie() { return *videos.last(); }
    // Folder and name are kept apart, as in the file lists; batch play has to join them into the
    // path of the player.
    FileInfo entry(const std::string& name) {
        FileInfo info;
        info.path = dir.path();
        info.name = name;
        return info;
    }

    test::TempDir dir;
    test::VirtualRunLoop loop;
    test::FakeVideoPlayerFactory videos{loop, loop};
    test::FakeScreens screens;
    test::RecordingUI ui;
    PlayState::List states;
    std::string modal;
    bool downloading = false;
    // Declared last because it holds references to the members above: it is built after them and
    // destroyed before them.
    VideoPlayback video{VideoPlayback::Ports{videos, screens, loop, loop, ui}, *this};
};

TEST_F(VideoTest, AMovieResumesASecondEarlierAndShowsOnTheWindowAfterASecond) {
    struct Case {
        double saved;
        double start;
    };
    videos.lengths["film.mp4"] = 600;
    // 125 starts at 124, and 0.4 would go below zero and so starts at 0.
    for (const Case& c : {Case{125.0, 124.0}, Case{0.4, 0.0}}) {
        SCOPED_TRACE(c.saved);
        const std::string path = dir / "film.mp4";
        PlayState::savePlayState(states, PlayState::keyFor(path), c.saved);
        video.viewDidLoad();
        video.playVideo(path);
        EXPECT_EQ(movie().initialTime(), c.start);
        // The reduced value stays in the record.
        EXPECT_EQ(stateOf(path)->playStart(), c.start);
        EXPECT_EQ(video.movieShownOnWindow(), nullptr);
        // Together with the 0.1 below this reaches the full second, so the movie must not appear
        // early and must be there on time.
        loop.advance(0.9);
        EXPECT_EQ(video.movieShownOnWindow(), nullptr);
        loop.advance(0.1);
        EXPECT_EQ(video.movieShownOnWindow(), &movie());
        EXPECT_EQ(movie().playbackState(), VideoPlayer::State::Playing);
        // The second of waiting is not played: the movie is still at its start position when it
        // appears.
        EXPECT_EQ(movie().currentPlaybackTime(), c.start);
        EXPECT_TRUE(ui.idleTimerDisabled);
        movie().userExit();
        // Removal takes a second of its own. Waiting for it lets the next case begin with an empty
        // window.
        loop.advance(1.0);
        EXPECT_EQ(video.movieShownOnWindow(), nullptr);
    }
}

TEST_F(VideoTest, EscKeepsThePositionAndTheEndForgetsIt) {
    const std::string path = dir / "film.mp4";
    videos.lengths["film.mp4"] = 6;
    video.viewDidLoad();
    video.playVideo(path);
    // One second until the movie appears and three of playing, so the position at the exit is 3.
    loop.advance(1.0 + 3.0);
    movie().userExit();
    ASSERT_NE(stateOf(path), nullptr);
    EXPECT_NEAR(stateOf(path)->playStart(), 3.0, 1e-9);
    // The position was recorded at the exit itself; letting go of the player and allowing idle
    // sleep come a second later.
    loop.advance(1.0);
    EXPECT_EQ(video.moviePlayer(), nullptr);
    EXPECT_EQ(video.movieShownOnWindow(), nullptr);
    EXPECT_FALSE(ui.idleTimerDisabled);

    video.playVideo(path);
    // The stored 3 less the second of stepping back.
    EXPECT_NEAR(movie().initialTime(), 2.0, 1e-9);
    loop.advance(1.0);
    EXPECT_NEAR(movie().currentPlaybackTime(), 2.0, 1e-9);
    // From 2 these four seconds reach the length of 6, so the movie ends by itself.
    loop.advance(4.0);
    // Played out: the next playback starts at the beginning.
    EXPECT_EQ(stateOf(path), nullptr);
    // Running downloads keep the machine awake once the movie is gone.
    downloading = true;
    loop.advance(1.0);
    EXPECT_TRUE(ui.idleTimerDisabled);
}

TEST_F(VideoTest, TheControlsShowTheTimesOfTheMovieOnTheExternalScreen) {
    // Connected before the view loads, so loading has to find a screen that is already there; no
    // connect event will announce it.
    screens.connect("HDMI-1");
    video.viewDidLoad();
    const VideoPlayback::ExternalWindow& external = video.externalWindow();
    EXPECT_TRUE(external.visible);
    EXPECT_EQ(external.screen.name, "HDMI-1");
    EXPECT_EQ(external.label, "Melodrift by Quillmoor\n\nFind, download, convert and play media");
    EXPECT_EQ(external.movie, nullptr);

    video.playVideo(dir / "film.mp4");
    // On the external screen the movie is shown at once, without the second of waiting on the
    // window, and the controls take the window's place.
    EXPECT_EQ(external.movie, &movie());
    EXPECT_EQ(modal, VideoPlayback::kMovieControlsScreen);
    const MovieControlsViewController& controls = video.movieControlsViewController();
    // Before the duration is known the slider is full and the times are zero.
    EXPECT_EQ(controls.currentTime(), "0:00");
    EXPECT_EQ(controls.remainingTime(), "-0:00");
    loop.advance(10.0);
    // With a length of 95 seconds, 10 played leave 85, shown as -1:25, and the slider stands at
    // 10/95.
    EXPECT_EQ(controls.currentTime(), "0:10");
    EXPECT_EQ(controls.remainingTime(), "-1:25");
    EXPECT_NEAR(controls.slider(), 10.0 / 95.0, 1e-9);
    EXPECT_TRUE(controls.playButtonSelected());
    EXPECT_EQ(video.movieShownOnWindow(), nullptr);
}

TEST_F(VideoTest, ScreenChangesDuringPlaybackKeepThePosition) {
    const std::string path = dir / "film.mp4";
    // Disconnected while the movie plays on it.
    screens.connect("HDMI-1");
    video.viewDidLoad();
    video.playVideo(path);
    loop.advance(20.0);
    // The position is stored and the player stopped within this call, before the clock moves. The
    // controls and the player are given a further second to go.
    screens.disconnect("HDMI-1");
    ASSERT_NE(stateOf(path), nullptr);
    EXPECT_NEAR(stateOf(path)->playStart(), 20.0, 1e-9);
    EXPECT_FALSE(video.externalWindow().visible);
    EXPECT_EQ(movie().playbackState(), VideoPlayer::State::Stopped);
    loop.advance(1.0);
    EXPECT_TRUE(modal.empty());
    EXPECT_EQ(video.moviePlayer(), nullptr);

    // Connected while a movie plays on the window: that movie ends, its position kept.
    video.playVideo(path);
    // The movie resumed at 20 - 1 = 19. One second passes until it appears and 30 are played,
    // which gives the 49 expected below.
    loop.advance(1.0 + 30.0);
    ASSERT_EQ(video.movieShownOnWindow(), &movie());
    screens.connect("HDMI-2");
    EXPECT_NEAR(stateOf(path)->playStart(), 19.0 + 30.0, 1e-9);
    EXPECT_EQ(video.movieShownOnWindow(), nullptr);
    EXPECT_TRUE(video.externalWindow().visible);
    EXPECT_EQ(video.externalWindow().screen.name, "HDMI-2");
    // Played again it goes to the new screen.
    video.playVideo(path);
    EXPECT_EQ(video.externalWindow().movie, &movie());
    // Another screen going away leaves the external one alone.
    screens.connect("DP-3");
    // Only the loss of the screen in use may end the playback; HDMI-2 keeps its movie although a
    // second screen came and went.
    screens.disconnect("DP-3");
    EXPECT_EQ(video.externalWindow().movie, &movie());
}

TEST_F(VideoTest, DismissingTheControlsSavesBeforeStopping) {
    const std::string path = dir / "film.mp4";
    video.viewDidLoad();
    video.playVideo(path);
    loop.advance(1.0 + 42.0);
    // The position has to be read while the player still has it. If the stop came first, the
    // record could hold something other than 42.
    video.dismissMovieControls();
    ASSERT_NE(stateOf(path), nullptr);
    EXPECT_NEAR(stateOf(path)->playStart(), 42.0, 1e-9);
    EXPECT_EQ(movie().playbackState(), VideoPlayer::State::Stopped);
    loop.advance(1.0);
    EXPECT_EQ(video.movieShownOnWindow(), nullptr);
}

// A player whose times are not numbers, as a broken medium may report them.
class NanPlayer final : public VideoPlayer {
  public:
    void setEvents(Events) override {}
    const std::string& contentPath() const override { return path_; }
    void setContentPath(const std::string&) override {}
    void setInitialPlaybackTime(double) override {}
    void play() override {}
    void pause() override {}
    void stop() override {}
    double currentPlaybackTime() const override { return time; }
    // Seeks are noted but not carried out, so the time changes only when the test sets it.
    void setCurrentPlaybackTime(double seconds) override { seeks.push_back(seconds); }
    double duration() const override { return length; }
    State playbackState() const override { return State::Playing; }
    bool isPlayableThrough() const override { return true; }

    // Open to the test, which first tries values that are not finite and then replaces them with
    // usable ones.
    double time = std::numeric_limits<double>::quiet_NaN();
    double length = std::numeric_limits<double>::infinity();
    std::vector<double> seeks;

  private:
    std::string path_;
};

TEST_F(VideoTest, ControlsTakeOnlyFiniteTimesAndDoNotSeekWithoutADuration) {
    MovieControlsViewController controls(loop, ui);
    NanPlayer player;
    controls.setMoviePlayer(&player);
    controls.viewWillAppear();
    // An infinite length is not taken over: the duration stays 0 and the remaining time has
    // nothing to count.
    controls.movieDuration();
    EXPECT_EQ(controls.duration(), 0);
    EXPECT_EQ(controls.remainingTime(), "-0:00");
    controls.updatePosition();
    EXPECT_EQ(controls.currentTime(), "0:00");
    // Without a duration there is nothing to divide by, so the slider stays full.
    EXPECT_EQ(controls.slider(), 1);
    player.length = -std::numeric_limits<double>::infinity();
    controls.doAdjustPosition(0.5);
    EXPECT_TRUE(player.seeks.empty());
    player.length = 95;
    player.time = 10;
    // No movieDuration call comes between the new length and this one, so the adjustment has to
    // ask the player itself: half of 95 is 47.5.
    controls.doAdjustPosition(0.5);
    EXPECT_EQ(player.seeks, std::vector<double>{47.5});
    // A fraction that is not a number is dropped even though the duration is now good; the count
    // of seeks stays at 1.
    controls.doAdjustPosition(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(player.seeks.size(), 1u);
    controls.movieEnded();
    controls.viewDidDisappear();
    // The controls run on a timer while they are shown. One left behind would later call into
    // controls that no longer exist.
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(VideoTest, BatchPlaysInListOrderFromEachEntrysOwnFolder) {
    video.viewDidLoad();
    videos.lengths = {{"a.mov", 5}, {"c.mov", 7}};
    // A position saved earlier, there to show that batch play neither uses nor changes it.
    PlayState::savePlayState(states, PlayState::keyFor(dir / "a.mov"), 3.0);
    BatchPlayback& batch = video.batch();
    batch.batchPlay({entry("a.mov"), entry("c.mov")});
    ASSERT_TRUE(batch.active());
    EXPECT_TRUE(batch.batchPlayViewShown());
    EXPECT_TRUE(batch.statusBarHidden());
    VideoPlayer& player = *batch.batchMoviePlayer();
    EXPECT_EQ(player.contentPath(), dir / "a.mov");
    // No resume in batch play.
    EXPECT_EQ(player.currentPlaybackTime(), 0);
    // Batch play starts without a wait, so five seconds are the whole of a.mov. The same player
    // object then takes the next path, which is why the reference stays usable.
    loop.advance(5.0);
    EXPECT_EQ(player.contentPath(), dir / "c.mov");
    EXPECT_EQ(player.currentPlaybackTime(), 0);
    EXPECT_EQ(stateOf(dir / "a.mov")->playStart(), 3.0);
    loop.advance(7.0);
    // The last end is handled in queued work, so the batch closes only once the loop has run it.
    loop.runPending();
    EXPECT_FALSE(batch.active());
    EXPECT_FALSE(batch.batchPlayViewShown());
    EXPECT_FALSE(batch.statusBarHidden());
}

TEST_F(VideoTest, BatchEndsCloseTogetherAdvanceOnceAndTheUsersExitEndsIt) {
    video.viewDidLoad();
    BatchPlayback& batch = video.batch();
    batch.batchPlay({entry("a.mov"), entry("b.mov"), entry("c.mov")});
    // The batch hands out the plain player type; the cast reaches the fake's own means of ending a
    // movie. It holds because the fixture's factory makes the players.
    auto& player = static_cast<test::FakeVideoPlayer&>(*batch.batchMoviePlayer());
    player.finish(Reason::Ended);
    EXPECT_EQ(player.contentPath(), dir / "b.mov");
    loop.runPending();  // listening again
    loop.advance(0.5);
    // Only half a second after the last accepted end, so this one is ignored and b.mov stays.
    player.finish(Reason::Ended);
    EXPECT_EQ(player.contentPath(), dir / "b.mov");
    loop.advance(0.5);
    // An error moves on like an end.
    player.finish(Reason::Error);
    // A full second after the accepted end but only half a second after the ignored one. That it
    // counts shows that an ignored end does not restart the wait.
    EXPECT_EQ(player.contentPath(), dir / "c.mov");
    loop.runPending();
    loop.advance(2.0);
    player.userExit();
    loop.runPending();
    EXPECT_FALSE(batch.active());
    EXPECT_TRUE(batch.playlist().empty());
}

TEST_F(VideoTest, BatchOnTheExternalScreenUsesTheControlsAndStopsWithTheScreen) {
    screens.connect("HDMI-1");
    video.viewDidLoad();
    BatchPlayback& batch = video.batch();
    batch.batchPlay({entry("a.mov"), entry("b.mov")});
    // With an external screen the batch uses the movie controls, and its own view on the window
    // stays closed.
    EXPECT_EQ(video.externalWindow().movie, batch.batchMoviePlayer());
    EXPECT_EQ(modal, VideoPlayback::kMovieControlsScreen);
    EXPECT_FALSE(batch.batchPlayViewShown());
    // The end is taken even before the player can play through: it is not on the window.
    auto& player = static_cast<test::FakeVideoPlayer&>(*batch.batchMoviePlayer());
    player.playableThrough = false;
    player.finish(Reason::Ended);
    EXPECT_EQ(player.contentPath(), dir / "b.mov");
    loop.runPending();
    screens.disconnect("HDMI-1");
    // The batch ends within the disconnect, without any time passing, and takes the controls down
    // with it.
    EXPECT_FALSE(batch.active());
    EXPECT_TRUE(modal.empty());
}

TEST_F(VideoTest, OnTheWindowAnEndBeforePlayingThroughIsDropped) {
    video.viewDidLoad();
    BatchPlayback& batch = video.batch();
    batch.batchPlay({entry("a.mov"), entry("b.mov")});
    auto& player = static_cast<test::FakeVideoPlayer&>(*batch.batchMoviePlayer());
    // The same setting as in the external case, with the opposite result: on the window the end is
    // ignored and the batch stays on its first entry.
    player.playableThrough = false;
    player.finish(Reason::Ended);
    EXPECT_EQ(player.contentPath(), dir / "a.mov");
}

class ChooserTest : public VideoTest, protected BatchPlayViewController::Host {
  protected:
    std::vector<FilesPaneHost::ActiveFile> activeDownloadFiles() const override { return jobs; }
    void presentBatchChooser() override { modal = BatchPlayViewController::kScreen; }
    void dismissBatchChooser() override { modal.clear(); }
    void doInfoDone() override { ++infoDone; }
    // Keeps just the names, which is enough to compare the choice and its order.
    void batchPlay(std::vector<FileInfo> files) override {
        played.clear();
        for (const FileInfo& file : files) played.push_back(file.name);
    }

    CurrentDirectory current{dir.path()};
    BatchPlayViewController chooser{loop, current, dir.path(), *this};
    std::vector<FilesPaneHost::ActiveFile> jobs;
    // The starting value tells "not called yet" from a call with an empty list.
    std::vector<std::string> played{"none"};
    int infoDone = 0;
};

TEST_F(ChooserTest, OffersMoviesNotBeingDownloadedAndPlaysTheTickedInListOrder) {
    for (const char* name : {"a.mov", "b.mov", "c.mov", "song.mp3", "loading.MP4"})
        dir.write(name, "x");
    // A folder with a movie's ending must not be offered.
    std::filesystem::create_directories(dir / "folder.mov");
    // Written in another case than the file loading.MP4, so the match with running downloads has
    // to ignore case.
    jobs = {{dir.path(), "LOADING.mp4"}};
    chooser.open();
    EXPECT_EQ(modal, BatchPlayViewController::kScreen);
    std::vector<std::string> offered;
    for (const FileInfo& file : chooser.files()) offered.push_back(file.name);
    // Sorted for the comparison because the test does not rely on the order in which the chooser
    // lists the files.
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::string>{"a.mov", "b.mov", "c.mov"}));

    auto rowOf = [&](const std::string& name) {
        for (size_t i = 0; i < chooser.rowCount(); ++i)
            if (chooser.files()[i].name == name) return static_cast<int>(i);
        return -1;
    };
    // Ticked c then a: played in the list's order.
    chooser.cellForRow(rowOf("c.mov")).pressCheckButton();
    chooser.cellForRow(rowOf("a.mov")).pressCheckButton();
    // The tick belongs to the row and is still there when the cell is asked for again.
    EXPECT_TRUE(chooser.cellForRow(rowOf("a.mov")).checked);
    // The chooser closes at once, but the batch is handed over through the loop, so it starts
    // after the chooser is gone.
    chooser.playFiles();
    EXPECT_TRUE(modal.empty());
    EXPECT_EQ(played, std::vector<std::string>{"none"});  // asked for later
    loop.runPending();
    std::vector<std::string> expected;
    for (const FileInfo& file : chooser.files())
        if (file.name != "b.mov") expected.push_back(file.name);
    EXPECT_EQ(played, expected);

    chooser.doCancel();
    // Exactly one in total: cancelling reports it, and playing before did not.
    EXPECT_EQ(infoDone, 1);
}

TEST_F(VideoTest, ThePlayersLinesReachTheEchoInOrder) {
    std::vector<std::string> lines;
    PlayersLog::setEcho([&](std::string_view line) { lines.emplace_back(line); });
    // The echo holds a reference to the local lines. Resetting it in a destructor also covers an
    // early return from a failed ASSERT, and being declared later it runs before lines is
    // destroyed.
    struct EndEcho {
        ~EndEcho() { PlayersLog::setEcho(nullptr); }
    } endEcho;
    screens.connect("HDMI-1");
    video.viewDidLoad();
    video.playVideo(dir / "film.mp4");
    movie().finish(Reason::Ended);
    loop.advance(1.0);
    screens.disconnect("HDMI-1");
    video.batch().batchPlay({entry("a.mov")});
    video.batch().batchMoviePlayer()->stop();
    video.batch().batchPlayCleanup();
    // Each in turn; a step may log more on its way.
    auto next = lines.begin();
    // Each search starts where the last one matched, so extra lines are skipped but a line found
    // only earlier fails. The whole line has to be equal.
    for (const char* line : {"checkForExistingScreenAndInitializeIfPresent", "external start play",
                             "movieFinishedPlaying", "handleScreenDisconnectNotification",
                             "batchPlayCleanup", "removed from superView"}) {
        next = std::find(next, lines.end(), line);
        ASSERT_NE(next, lines.end()) << line << " missing or out of order";
    }
}

}  // namespace
}  // namespace md
