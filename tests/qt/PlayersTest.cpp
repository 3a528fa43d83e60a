// The players on Qt Multimedia with real media, headless: GStreamer plays through a sink that
// keeps time without a sound server.
#include <gtest/gtest.h>

#include <QDBusInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/SettingsKeys.h"
#include "conversion/FfmpegMediaConverter.h"
#include "files/CurrentDirectory.h"
#include "platform/posix/XdgPaths.h"
#include "playback/PlayMusicViewController.h"
#include "playback/PlayState.h"
#include "playback/VideoPlayback.h"
#include "shell/qt/players/MprisService.h"
#include "shell/qt/players/QtQueuePlayer.h"
#include "shell/qt/players/QtVideoPlayer.h"
#include "shell/qt/window/QtRunLoop.h"
#include "tests/qt/FakeDesktopBus.h"
#include "tests/support/FakeAudioSession.h"
#include "tests/support/FakeQueuePlayer.h"
#include "tests/support/FakeRemoteControlEvents.h"
#include "tests/support/FakeScreens.h"
#include "tests/support/MediaClip.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

// One call of the queue player's callback. The defaulted comparison lets a test compare the whole
// list at once.
struct Ended {
    std::size_t index;
    bool failed;
    bool operator==(const Ended&) const = default;
};

// The fixed seed gives the same bytes on each run, so a player that rejects them does so
// repeatably.
void randomBytes(const std::string& path, std::size_t size) {
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Plays four files through the real player: a WAV, random bytes named as an MP3, a real MP3 and an
// AIFF made by the converter. The callback collects index and outcome, so the final list proves
// the order, the single failure and that the queue went on after it.
TEST(PlayersTest, AQueueOfRealFilesPlaysInOrderAndPassesOverABrokenOne) {
    test::TempDir dir;
    ASSERT_TRUE(
        test::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", dir / "a.wav"}));
    ASSERT_TRUE(
        test::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", dir / "c.mp3"}));
    randomBytes(dir / "b.mp3", 20000);
    // The converter's own output.
    test::ClipOptions clip;
    clip.seconds = 3;
    ASSERT_TRUE(test::makeClip(dir / "clip.mp4", clip));
    FfmpegMediaConverter converter;
    MediaConverter::Request request;
    request.inputPath = dir / "clip.mp4";
    request.outputPath = dir / "d.aif";
    request.inputExtension = "mp4";
    request.outputFormat = "aif";
    // Checked here because without d.aif the last entry would fail for a reason that has nothing
    // to do with the player.
    ASSERT_EQ(converter.convert(request, nullptr, nullptr), 1);

    std::vector<Ended> ended;
    // The AIFF after an MP3 on the same player: GStreamer's own AIFF parser stalled there.
    QtQueuePlayer player({dir / "a.wav", dir / "b.mp3", dir / "c.mp3", dir / "d.aif"},
                         [&](std::size_t index, bool failed) {
                             ended.push_back({index, failed});
                         });
    player.play();
    // The clock has to move past 0.2 s, which shows that the first file is really playing and not
    // merely loaded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentTime() > 0.2; }, 5000));
    EXPECT_EQ(player.currentIndex(), 0u);
    // The playable files last about 1 + 1 + 3 = 5 seconds, well inside the 20 second bound. On a
    // timeout the message lists what had ended by then, such as "0 ended, 1 failed, ".
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 4; }, 20000)) << [&] {
        std::string text;
        for (const Ended& each : ended)
            text += std::to_string(each.index) + (each.failed ? " failed, " : " ended, ");
        return text;
    }();
    EXPECT_EQ(ended, (std::vector<Ended>{{0, false}, {1, true}, {2, false}, {3, false}}));
    // With the last file over, no entry is current, so the index is empty and does not stay at 3.
    EXPECT_EQ(player.currentIndex(), std::nullopt);
}

// Plays a six second film whose saved position is 4.0, expects it to go on from about 3.0, and
// lets it run out to see the saved position removed.
TEST(PlayersTest, AMovieResumesASecondEarlierAndPlayedOutForgetsItsPosition) {
    test::TempDir dir;
    test::ClipOptions clip;
    clip.seconds = 6;
    const std::string path = dir / "film.mp4";
    ASSERT_TRUE(test::makeClip(path, clip));

    // Answers from an in-memory list through the same PlayState functions that seed and check it,
    // so what playback stores can be read straight from host.states.
    struct Host final : VideoPlayback::Host {
        double resumePosition(const std::string& file) override {
            return PlayState::resumePosition(states, PlayState::keyFor(file));
        }
        void recordStop(const std::string& file, double position, double duration) override {
            PlayState::recordStop(states, PlayState::keyFor(file), position, duration);
        }
        void presentModal(const std::string&) override {}
        void dismissModal(const std::string&) override {}
        bool isPasscodeScreenShown() const override { return false; }
        bool downloadsRunning() const override { return false; }
        PlayState::List states;
    } host;
    // Saved under the key made from the path, the same one the host builds when playback asks
    // where to resume.
    PlayState::savePlayState(host.states, PlayState::keyFor(path), 4.0);
    QtRunLoop loop;
    test::VirtualRunLoop clock;
    QtVideoPlayerFactory players;
    test::FakeScreens screens;
    test::RecordingUI ui;
    VideoPlayback video(VideoPlayback::Ports{players, screens, loop, clock, ui}, host);
    video.viewDidLoad();
    video.playVideo(path);
    // The movie appears only after events have been handled, so the pointer is fetched once the
    // wait has seen it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video.movieShownOnWindow() != nullptr; }, 5000));
    VideoPlayer* movie = video.movieShownOnWindow();
    // From the beginning it would take 2.5 s to get there; resumed, the first moments do.
    QElapsedTimer shown;
    shown.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return movie->currentPlaybackTime() >= 2.5; }, 5000));
    // Played from zero, 2.5 seconds of film cannot pass in 1.5 seconds, so meeting this bound
    // means that the film was resumed.
    EXPECT_LT(shown.elapsed(), 1500);
    // Still below the saved 4.0, so it went back a little and did not resume at the saved point
    // itself.
    EXPECT_LT(movie->currentPlaybackTime(), 4.0);
    // Encoded lengths need not match the request exactly, hence the tolerance.
    EXPECT_NEAR(movie->duration(), 6.0, 0.2);
    // About three seconds of film are left. The player is gone after this wait, so the movie
    // pointer must not be used any more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video.moviePlayer() == nullptr; }, 10000));
    EXPECT_EQ(PlayState::findPlayState(host.states, PlayState::keyFor(path)), nullptr);
}

// Goes both ways over the bus: calls on the Player interface have to change the music screen, and
// changes made on the screen have to show in the D-Bus properties. The screen is real, while the
// queue player under it is a fake.
TEST(PlayersTest, MprisDrivesTheMusicScreenAndReadsItBack) {
    test::FakeDesktopBus bus;
    ASSERT_TRUE(bus.ok());
    test::TempDir dir;
    // The files hold plain text, which is enough because the queue player is a fake and the title
    // expected below is simply the file name.
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        std::ofstream(dir / name) << std::string(2000, 'x');
    test::VirtualRunLoop loop;
    test::FakeQueuePlayerFactory queues(loop, loop);
    test::FakeAudioSession audio;
    test::FakeRemoteControlEvents remote;
    CurrentDirectory current(dir.path());
    struct Host final : PlayMusicViewController::Host {
        void presentMusicPlayer() override {}
        void dismissMusicPlayer() override {}
    } host;
    PlayMusicViewController music(
        PlayMusicViewController::Ports{queues, audio, remote, current, dir.path()}, host);
    MprisService mpris(music, bus.client());
    // Passes each change of the screen on to the service; without it the properties would be
    // brought up to date only by the direct refresh below.
    music.onChange = [&] { mpris.refresh(); };
    mpris.refresh();
    // With no music played yet, even a refresh must not take a name on the bus.
    EXPECT_TRUE(mpris.serviceName().isEmpty());

    music.playMusic("a.mp3");
    ASSERT_EQ(mpris.serviceName(), QString::fromLatin1(MprisService::kServiceName));
    // Built only after playMusic(), because the service has no name to connect to before that.
    QDBusInterface player(mpris.serviceName(), QString::fromLatin1(MprisService::kObjectPath),
                          QStringLiteral("org.mpris.MediaPlayer2.Player"), bus.client());
    // MPRIS splits its properties over two interfaces on the same object; identity and desktop
    // entry belong to this one.
    QDBusInterface root(mpris.serviceName(), QString::fromLatin1(MprisService::kObjectPath),
                        QStringLiteral("org.mpris.MediaPlayer2"), bus.client());
    EXPECT_EQ(root.property("Identity").toString(), QStringLiteral("Melodrift"));
    EXPECT_EQ(root.property("DesktopEntry").toString(), QStringLiteral("melodrift"));
    EXPECT_EQ(player.property("PlaybackStatus").toString(), QStringLiteral("Playing"));
    EXPECT_EQ(player.property("Metadata").toMap().value("xesam:title").toString(), "a.mp3");

    player.call(QStringLiteral("PlayPause"));
    // The play button is selected while music plays, so the unselected button shows that the call
    // reached the screen.
    EXPECT_FALSE(music.playButton().selected);
    EXPECT_EQ(player.property("PlaybackStatus").toString(), QStringLiteral("Paused"));
    // Unlike PlayPause, Pause does not toggle, so a second one must not start the music again.
    player.call(QStringLiteral("Pause"));  // already paused: nothing
    EXPECT_FALSE(music.playButton().selected);
    // The title is compared with the screen's current song and not with a fixed name, so the check
    // holds whichever song comes next.
    player.call(QStringLiteral("Next"));
    EXPECT_EQ(player.property("Metadata").toMap().value("xesam:title").toString(),
              QString::fromStdString(music.currentSong()));
    // From here the changes start on the screen and have to come out on the bus.
    music.doRepeat();
    EXPECT_EQ(player.property("LoopStatus").toString(), QStringLiteral("Playlist"));
    music.doShuffle();
    EXPECT_TRUE(player.property("Shuffle").toBool());
    EXPECT_EQ(player.property("CanGoNext").toBool(), music.nextTrack().enabled);

    // Closing the player gives the bus name back, so desktop controls no longer find a player.
    music.doDone();
    EXPECT_TRUE(mpris.serviceName().isEmpty());
}

// The whole application on two offscreen screens: a movie played with the second screen asked
// for (on the command line, or in the settings) goes there, resumes a second before its saved
// position and, played out, leaves no position; --debug-log shows the players' lines.
TEST(PlayersTest, TheDesktopPlaysAMovieOnTheSecondScreen) {
    // One way of asking for the second screen: extra command line options, or the text of the
    // settings file.
    struct Case {
        const char* name;
        QStringList options;
        const char* settings;
    };
    // Each round makes its own home folder, so settings and saved positions do not carry over from
    // one to the next.
    for (const Case& each : {
             Case{"flag", {QStringLiteral("--external-screen")}, "{}"},
             Case{"setting", {}, R"({"external screen": "Projector"})"},
         }) {
        SCOPED_TRACE(each.name);
        test::TempDir home;
        XdgPaths paths{home.path()};
        const std::string movie = paths.documents() + "/film.mp4";
        std::filesystem::create_directories(paths.documents());
        std::filesystem::create_directories(paths.config());
        // The settings, the saved position and the screen layout all have to be on disk before the
        // process starts.
        std::ofstream(paths.config() + "/" + keys::kSettingsFileName) << each.settings;
        test::ClipOptions clip;
        clip.seconds = 4;
        ASSERT_TRUE(test::makeClip(movie, clip));
        const std::string privateDir = paths.library() + "/" + keys::kPrivateFolderName;
        std::filesystem::create_directories(privateDir);
        const std::string index = PlayState::getPlayStateFile(privateDir);
        PlayState::List states;
        // The clip lasts 4 seconds and 2.0 is saved, so playback should go on from about 1.0 and
        // take some three seconds to run out.
        PlayState::savePlayState(states, PlayState::keyFor(movie), 2.0);
        ASSERT_TRUE(PlayState::savePlayStates(states, index));
        const std::string config = home / "screens.json";
        // The second screen starts at x = 1024, where the first one ends, so they lie side by
        // side. Its name is the one the settings case asks for and the state dump has to report.
        std::ofstream(config) << R"({"screens": [
            {"name": "Main", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96},
            {"name": "Projector", "x": 1024, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96}
        ]})";

        QProcess app;
        // Starts from the test's own environment and changes just two variables, so that the
        // program still finds its libraries and search paths.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MELODRIFT_HOME"), QString::fromStdString(home.path()));
        // The offscreen platform takes its screens from this file, which gives two of them without
        // a display.
        environment.insert(
            QStringLiteral("QT_QPA_PLATFORM"),
            QStringLiteral("offscreen:configfile=") + QString::fromStdString(config));
        app.setProcessEnvironment(environment);
        const QString state = QString::fromStdString(home / "state.json");
        // The program has to end by itself after the film, hence --quit-when-done; otherwise the
        // wait below would run into its limit. The state file and the movie directly follow the
        // options they belong to.
        app.start(QStringLiteral(MELODRIFT_DESKTOP_BIN),
                  each.options +
                      QStringList{QStringLiteral("--debug-log"), QStringLiteral("--quit-when-done"),
                                  QStringLiteral("--dump-state"), state, QStringLiteral("--play"),
                                  QString::fromStdString(movie)});
        ASSERT_TRUE(app.waitForStarted(10'000));
        // Waits with the event loop running, through which QProcess learns that the program has
        // ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 90'000));
        // Read once after the exit, so the same text serves both the checks and their failure
        // messages.
        const std::string errors = QString::fromUtf8(app.readAllStandardError()).toStdString();
        EXPECT_EQ(app.exitCode(), 0) << errors;
        // The lines in their order, among whatever else the libraries say.
        std::size_t at = 0;
        for (const char* line :
             {"checkForExistingScreenAndInitializeIfPresent\n", "now playing film.mp4\n",
              "external start play\n", "movieFinishedPlaying\n"}) {
            // Each search begins where the last line was found, so other output may lie between
            // the lines but their order is fixed. A line that is there but too early counts as
            // missing.
            at = errors.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " missing or out of order in " << errors;
        }
        QFile written(state);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // A missing key yields an empty object instead of an error, so an incomplete dump ends up
        // as false and an empty name, and the two expectations below fail.
        const QJsonObject external = QJsonDocument::fromJson(written.readAll())
                                         .object()[QStringLiteral("player")]
                                         .toObject()[QStringLiteral("external")]
                                         .toObject();
        EXPECT_TRUE(external[QStringLiteral("visible")].toBool());
        EXPECT_EQ(external[QStringLiteral("screen")].toString(), QStringLiteral("Projector"));
        // The index held one entry before the start; played to its end, the film must have removed
        // it from the file and not just from memory.
        EXPECT_TRUE(PlayState::loadPlayStates(index).empty());
    }
}

}  // namespace
}  // namespace md
