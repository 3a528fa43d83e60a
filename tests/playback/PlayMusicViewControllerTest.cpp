/*
 * Drives PlayMusicViewController over a folder of dummy files with a fake player and a virtual
 * clock, and checks the queue, label, buttons and host calls that result. A test fills the
 * temporary folder, starts playback by file name, then advances the loop, so items end at chosen
 * times without real waiting. Expected orders are read back from the folder through listing() and
 * from(), because the listing order is not fixed. The queue is compared both in the controller and
 * in the fake player, since a change has to reach the two of them.
 */
#include "playback/PlayMusicViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "files/CurrentDirectory.h"
#include "files/FileUtils.h"
#include "tests/support/FakeAudioSession.h"
#include "tests/support/FakeQueuePlayer.h"
#include "tests/support/FakeRemoteControlEvents.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

using Names = std::vector<std::string>;

// The fixture is the controller's host, so present and dismiss requests end up in its counters.
// The protected base still lets the test bodies pass *this as a Host, which the shuffle test does
// for its second controller.
class MusicTest : public ::testing::Test, protected PlayMusicViewController::Host {
  protected:
    void presentMusicPlayer() override { ++presented; }
    void dismissMusicPlayer() override { ++dismissed; }

    void folder(const Names& names) {
        for (const std::string& name : names) {
            // A trailing slash asks for a directory, so "d.mp3/" makes a folder with a music
            // file's name. Names must not be empty, because back() needs a character.
            if (name.back() == '/')
                std::filesystem::create_directories(dir / name);
            else
                dir.write(name, std::string(2000, 'x'));
        }
    }
    // The folder's music files in the file system's listing order, which is not sorted.
    Names listing() const {
        Names names;
        for (const FileInfo& entry : FileInfo::readFromDir(dir.path(), dir.path()))
            if (!entry.isDir && FileUtils::isMusicFile(entry.name)) names.push_back(entry.name);
        return names;
    }
    // The listing rotated to start at `first`.
    Names from(const std::string& first) const {
        Names names = listing();
        auto found = std::find(names.begin(), names.end(), first);
        // An unknown or empty name leaves the listing unrotated, which is also the order expected
        // of the controller in that case.
        if (found != names.end()) std::rotate(names.begin(), found, names.end());
        return names;
    }
    Names queue() const {
        Names names;
        for (const FileInfo& entry : music.files()) names.push_back(entry.name);
        return names;
    }
    Names playerQueue() const {
        Names names;
        // No player exists until a queue with music has been loaded, and that reads as an empty
        // queue.
        if (!players.current) return names;
        for (const std::string& path : players.current->paths())
            names.push_back(std::filesystem::path(path).filename().string());
        return names;
    }
    // Play is on and enabled, as a freshly loaded queue has it.
    void expectPlaying() const {
        EXPECT_TRUE(music.playButton().selected);
        EXPECT_TRUE(music.playButton().enabled);
        EXPECT_TRUE(music.prevTrack().enabled);
        EXPECT_TRUE(music.nextTrack().enabled);
        // A failed ASSERT returns from this helper only. It keeps the next line from using a null
        // player, but the calling test goes on.
        ASSERT_NE(players.current, nullptr);
        EXPECT_TRUE(players.current->playing());
    }

    // Declaration order matters: members are built from top to bottom and destroyed in reverse.
    // The folder must exist before current reads its path, the loop before the players that use
    // it, and all of them before music, which is given them.
    test::TempDir dir;
    CurrentDirectory current{dir.path()};
    test::VirtualRunLoop loop;
    test::FakeQueuePlayerFactory players{loop, loop};
    test::FakeAudioSession audio;
    test::FakeRemoteControlEvents remote;
    // The last argument, 7, is the shuffle seed. A fixed value makes the shuffled order repeatable
    // from one controller to the next.
    PlayMusicViewController music{
        PlayMusicViewController::Ports{players, audio, remote, current, dir.path()}, *this, 7};
    int presented = 0;
    int dismissed = 0;
};

TEST_F(MusicTest, TheQueueIsTheFoldersMusicFromTheStartFile) {
    struct Case {
        const char* what;
        Names files;
        std::string start;
        size_t count;
    };
    const Case cases[] = {
        {"rotated at the start file", {"a.mp3", "b.mp3", "c.mp3"}, "b.mp3", 3},
        {"unknown start: listing order", {"a.mp3", "b.mp3", "c.mp3"}, "x.mp3", 3},
        {"no start", {"a.wav", "b.aif"}, "", 2},
        {"non-music skipped", {"a.mp3", "clip.mp4", "notes.txt", "d.mp3/", "e.AIFF"}, "e.AIFF", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the previous case would otherwise join this queue. remove_all deletes the
        // folder itself too, so it is created again before it is filled.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        folder(c.files);
        music.playMusic(c.start);
        const Names expected = from(c.start);
        // Guards the music filter as well as the indexing below: the last case has five entries,
        // of which only a.mp3 and e.AIFF count.
        ASSERT_EQ(expected.size(), c.count);
        if (c.start == "b.mp3") {
            // The files after the start in the listing, then those before it.
            const Names all = listing();
            // Works out the wrap without from(), so the helper is checked too. If the listing is
            // c, a, b, then at is 2, expected[1] is all[0], or c, and expected[2] is all[1], or a.
            const auto at = std::find(all.begin(), all.end(), "b.mp3") - all.begin();
            EXPECT_EQ(expected[1], all[(at + 1) % 3]);
            EXPECT_EQ(expected[2], all[(at + 2) % 3]);
        }
        EXPECT_EQ(queue(), expected);
        EXPECT_EQ(playerQueue(), expected);
        EXPECT_EQ(music.currentSong(), expected.front());
        EXPECT_TRUE(music.isPlaying());
        EXPECT_TRUE(audio.active);
        expectPlaying();
    }
    // One presentation for each of the four playMusic calls, even though the same controller is
    // reused.
    EXPECT_EQ(presented, 4);
}

TEST_F(MusicTest, AnEmptyFolderLeavesTheControlsDisabled) {
    folder({"notes.txt"});
    music.playMusic("notes.txt");
    EXPECT_FALSE(music.isPlaying());
    EXPECT_FALSE(music.playButton().enabled);
    EXPECT_FALSE(music.nextTrack().enabled);
    EXPECT_EQ(players.created, 0);
    // Shuffle with no files only toggles its mode: there is no first name to take.
    music.doShuffle();
    EXPECT_TRUE(music.shuffle());
    EXPECT_TRUE(music.shuffleBtn().selected);
    EXPECT_EQ(players.created, 0);
    // With no queue, the track buttons and play must do nothing, so the count of created players
    // stays at zero.
    music.doNextTrack();
    music.doPrevTrack();
    music.play();
    EXPECT_EQ(players.created, 0);
}

TEST_F(MusicTest, TheLabelFollowsTheItemsAndTheQueueEnds) {
    folder({"a.mp3", "b.mp3", "c.mp3"});
    const Names order = from("a.mp3");
    // Lengths are in seconds, keyed by file name. The items end at 2, 6 and 9, so the stops at
    // 2.5, 6.5 and 9.5 seconds fall half a second past each end.
    players.lengths = {{order[0], 2}, {order[1], 4}, {order[2], 3}};
    music.playMusic("a.mp3");
    EXPECT_EQ(music.currentSong(), "a.mp3");
    loop.advance(2.5);
    EXPECT_EQ(music.currentSong(), order[1]);
    EXPECT_EQ(music.currentIndex(), 1u);
    EXPECT_NEAR(music.position(), 0.5, 1e-9);
    loop.advance(4);
    EXPECT_EQ(music.currentSong(), order[2]);
    loop.advance(3);
    EXPECT_EQ(music.currentSong(), "");
    EXPECT_FALSE(music.playButton().enabled);
    EXPECT_FALSE(music.playButton().selected);
    EXPECT_FALSE(music.nextTrack().enabled);
    // Finished, but still shown.
    EXPECT_EQ(dismissed, 0);
}

TEST_F(MusicTest, PauseStopsTheClock) {
    folder({"a.mp3"});
    music.playMusic("a.mp3");
    loop.advance(1);
    // play() is a toggle: this call pauses and the next one resumes.
    music.play();
    EXPECT_FALSE(music.playButton().selected);
    loop.advance(10);
    EXPECT_EQ(music.currentSong(), "a.mp3");
    EXPECT_NEAR(music.position(), 1, 1e-9);
    music.play();
    EXPECT_TRUE(music.playButton().selected);
    // The ten paused seconds do not count. One second played before the pause and 2.5 after make
    // 3.5, past the end of a three-second item.
    loop.advance(2.5);
    EXPECT_EQ(music.currentSong(), "");
}

TEST_F(MusicTest, NextAndPreviousAtBothEnds) {
    // Positions in the queue as loaded from a (0 = a).
    struct Case {
        const char* what;
        bool repeat;
        int nexts;  // next presses before the checked one (0: at the first item)
        bool previous;
        int first;  // the new first of the queue, -1 for the loaded order
        int label;  // -1 for an empty label
        bool closed;
    };
    // Next moves within the loaded queue, while previous loads a queue rotated to start at the
    // earlier song. With a, b, c loaded, previous at a wraps to give c, a, b (first 2), and
    // previous at c gives b, c, a (first 1).
    const Case cases[] = {
        {"next in the middle", false, 0, false, -1, 1, false},
        {"next at the last closes", false, 2, false, -1, -1, true},
        {"next at the last with repeat restarts", true, 2, false, -1, 0, false},
        {"previous at the first", false, 0, true, 2, 2, false},
        {"previous at the first with repeat", true, 0, true, 2, 2, false},
        {"previous at the last", false, 2, true, 1, 1, false},
    };
    folder({"a.mp3", "b.mp3", "c.mp3"});
    const Names loaded = from("a.mp3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the count must start from zero for the check of a single
        // dismissal to hold.
        dismissed = 0;
        music.playMusic("a.mp3");
        if (c.repeat) music.doRepeat();
        for (int i = 0; i < c.nexts; ++i) music.doNextTrack();
        if (c.previous)
            music.doPrevTrack();
        else
            music.doNextTrack();
        Names expected = loaded;
        if (c.first >= 0) std::rotate(expected.begin(), expected.begin() + c.first, expected.end());
        EXPECT_EQ(queue(), expected);
        EXPECT_EQ(music.currentSong(), c.label < 0 ? std::string() : loaded[c.label]);
        EXPECT_EQ(dismissed, c.closed ? 1 : 0);
        if (c.closed) {
            EXPECT_FALSE(music.isPlaying());
            EXPECT_FALSE(music.playButton().enabled);
            EXPECT_FALSE(remote.receiving);
        } else {
            // A restarted queue plays with its controls on.
            expectPlaying();
            EXPECT_EQ(playerQueue(), expected);
            // After previous, the wanted song heads the new queue, so the index is 0 whatever the
            // label. After next, the order is unchanged and the index equals the label's position.
            EXPECT_EQ(music.currentIndex(), c.first >= 0 ? 0u : static_cast<size_t>(c.label));
        }
    }
}

TEST_F(MusicTest, RepeatRestartsTheQueueAtItsEnd) {
    folder({"a.mp3", "b.mp3"});
    music.playMusic("b.mp3");
    music.doRepeat();
    // Two items of three seconds end at 6, so this stops half a second into the second pass. The
    // queue restarts at b.mp3, the chosen start, and not at the head of the listing.
    loop.advance(6.5);
    EXPECT_EQ(music.currentSong(), "b.mp3");
    EXPECT_EQ(playerQueue(), from("b.mp3"));
    expectPlaying();
}

TEST_F(MusicTest, ShuffleIsASeededPermutationAndRepeatKeepsItsOrder) {
    Names created;
    // Twelve songs make it very unlikely that a shuffle returns the original order, which the
    // check for a changed queue relies on.
    for (char c = 'a'; c <= 'l'; ++c) created.push_back(std::string(1, c) + ".mp3");
    folder(created);
    const Names names = from("a.mp3");
    music.playMusic("a.mp3");
    music.play();  // paused: shuffle starts the new queue playing all the same
    music.doShuffle();
    Names shuffled = queue();
    EXPECT_NE(shuffled, names);
    EXPECT_TRUE(std::is_permutation(shuffled.begin(), shuffled.end(), names.begin()));
    EXPECT_EQ(playerQueue(), shuffled);
    EXPECT_EQ(music.currentSong(), shuffled.front());
    expectPlaying();
    loop.advance(3.5);
    EXPECT_EQ(music.currentSong(), shuffled[1]);

    // Repeat turns shuffle off and leaves the shuffled order in place.
    music.doRepeat();
    EXPECT_TRUE(music.repeat());
    EXPECT_FALSE(music.shuffle());
    EXPECT_FALSE(music.shuffleBtn().selected);
    EXPECT_EQ(queue(), shuffled);
    // With the 3.5 seconds above this makes 36.5. Twelve items of three seconds end at 36, so the
    // shuffled queue has just started over.
    loop.advance(3.0 * 11);
    EXPECT_EQ(playerQueue(), shuffled);
    EXPECT_EQ(music.currentSong(), shuffled.front());

    // The same seed gives the same order.
    PlayMusicViewController again{
        PlayMusicViewController::Ports{players, audio, remote, current, dir.path()}, *this, 7};
    again.playMusic("a.mp3");
    again.doShuffle();
    Names second;
    for (const FileInfo& entry : again.files()) second.push_back(entry.name);
    EXPECT_EQ(second, shuffled);
}

TEST_F(MusicTest, AnUndecodableFileEndsAtOnceAndAPassOfFailuresDoesNotRepeat) {
    folder({"a.mp3", "bad.mp3", "c.mp3"});
    players.undecodable = {"bad.mp3"};
    music.playMusic("a.mp3");
    const Names order = from("a.mp3");
    loop.advance(3.0);
    // bad.mp3 is passed over at once, wherever it is.
    const Names played(order.begin() + 1, order.end());
    // The listing may put bad.mp3 before or after c.mp3. Either way the next playable song is
    // c.mp3, and its position is 0 because skipping a bad file takes no time.
    const std::string next = played[0] == "bad.mp3" ? played[1] : played[0];
    EXPECT_EQ(music.currentSong(), next);
    EXPECT_NEAR(music.position(), 0, 1e-9);

    // Leaves only bad.mp3 and bad2.mp3 in the folder, neither of which decodes. With repeat on,
    // restarting after such a pass would go on without end.
    std::filesystem::remove(dir / "a.mp3");
    std::filesystem::remove(dir / "c.mp3");
    dir.write("bad2.mp3", std::string(2000, 'x'));
    players.undecodable.insert("bad2.mp3");
    music.playMusic("bad.mp3");
    music.doRepeat();
    // Taken after the queue is loaded, so any later increase would mean a restart. The check for
    // pending timers shows that none is waiting either.
    const int created = players.created;
    loop.advance(1);
    EXPECT_EQ(players.created, created);
    EXPECT_EQ(music.currentSong(), "");
    EXPECT_FALSE(music.playButton().enabled);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(MusicTest, RemoteCommandsAndDone) {
    folder({"a.mp3", "b.mp3", "c.mp3"});
    music.playMusic("a.mp3");
    // Started by hand, so that doDone has something to end when receiving is checked below.
    remote.beginReceiving();
    const Names order = from("a.mp3");
    music.remoteControlReceivedWithEvent(RemoteCommand::NextTrack);
    EXPECT_EQ(music.currentSong(), order[1]);
    music.remoteControlReceivedWithEvent(RemoteCommand::Play);  // already playing: nothing
    EXPECT_TRUE(music.playButton().selected);
    music.remoteControlReceivedWithEvent(RemoteCommand::TogglePlayPause);
    EXPECT_FALSE(music.playButton().selected);
    music.remoteControlReceivedWithEvent(RemoteCommand::Pause);  // already paused: nothing
    EXPECT_FALSE(music.playButton().selected);
    music.remoteControlReceivedWithEvent(RemoteCommand::Play);
    EXPECT_TRUE(music.playButton().selected);
    // Goes back from the second song to the first. The queue is loaded anew from position 0, which
    // leaves its order as it was.
    music.remoteControlReceivedWithEvent(RemoteCommand::PreviousTrack);
    EXPECT_EQ(queue(), order);
    music.remoteControlReceivedWithEvent(RemoteCommand::Other);
    EXPECT_EQ(music.currentSong(), "a.mp3");

    music.doDone();
    EXPECT_FALSE(music.isPlaying());
    EXPECT_FALSE(music.playButton().selected);
    // The player still exists after doDone; it has only stopped playing.
    EXPECT_FALSE(players.current->playing());
    EXPECT_FALSE(audio.active);
    EXPECT_FALSE(remote.receiving);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(MusicTest, AReplacedPlayerCallsNothing) {
    folder({"a.mp3", "b.mp3"});
    music.playMusic("a.mp3");
    // Kept only to compare addresses. It must not be dereferenced after doPrevTrack, which
    // replaces the player.
    test::FakeQueuePlayer* first = players.current;
    music.doNextTrack();  // same player
    EXPECT_EQ(players.current, first);
    music.doPrevTrack();  // a new player: the old one's timers are gone with it
    EXPECT_NE(players.current, first);
    // Half a second past the first item's end, counted from the new player's start. A leftover end
    // event from the old player could move the label or index a second time.
    loop.advance(3.5);
    EXPECT_EQ(music.currentSong(), from("a.mp3")[1]);
    EXPECT_EQ(players.current->currentIndex(), 1u);
}

}  // namespace
}  // namespace md
