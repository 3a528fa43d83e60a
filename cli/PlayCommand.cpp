#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "cli/Command.h"
#include "cli/PcmLength.h"
#include "cli/StopSignals.h"
#include "conversion/FfmpegMediaTools.h"
#include "files/CurrentDirectory.h"
#include "platform/AudioSession.h"
#include "platform/RemoteControlEvents.h"
#include "playback/PlayMusicViewController.h"

namespace md::cli {
namespace {

// A queue that keeps each item's time on the run loop without a sound device: the command line
// links no sound library, and a terminal on a server has no card. Each item's length is read when
// its turn comes (a WAV's or AIFF's from its header, anything else read through with FFmpeg); one
// that cannot be read ends at once, failed.
class ClockedQueuePlayer final : public QueuePlayer {
  public:
    ClockedQueuePlayer(RunLoop& loop, const Clock& clock, std::vector<std::string> paths,
                       ItemEnded itemEnded)
        : loop_(loop), clock_(clock), paths_(std::move(paths)), itemEnded_(std::move(itemEnded)) {
        load();
    }
    ~ClockedQueuePlayer() override {
        *alive_ = false;
        stopTimer();
    }

    void play() override {
        if (playing_ || index_ >= paths_.size()) {
            playing_ = index_ < paths_.size();
            return;
        }
        playing_ = true;
        startedAt_ = clock_.now();
        schedule();
    }
    void pause() override {
        if (!playing_) return;
        played_ = currentTime();
        playing_ = false;
        stopTimer();
    }
    void advanceToNextItem() override {
        if (index_ >= paths_.size()) return;
        ++index_;
        load();
    }
    std::optional<std::size_t> currentIndex() const override {
        if (index_ >= paths_.size()) return std::nullopt;
        return index_;
    }
    double currentTime() const override {
        double seconds = played_;
        if (playing_) seconds += clock_.now() - startedAt_;
        return std::isfinite(seconds) ? std::clamp(seconds, 0.0, length_) : 0;
    }

  private:
    void load() {
        stopTimer();
        played_ = 0;
        length_ = 0;
        failed_ = false;
        if (index_ >= paths_.size()) {
            playing_ = false;
            return;
        }
        if (const std::optional<double> pcm = pcmLength(paths_[index_])) {
            length_ = *pcm;
        } else {
            const MediaTools::Probe probe = tools_.probe(paths_[index_]);
            failed_ = !probe.ok || probe.audioStreams == 0;
            if (!failed_) length_ = static_cast<double>(probe.durationMicroseconds) / 1e6;
        }
        if (!std::isfinite(length_) || length_ < 0) length_ = 0;
        startedAt_ = clock_.now();
        if (playing_) schedule();
    }
    // The end of the current item, at once for one that failed.
    void schedule() {
        stopTimer();
        const std::size_t at = index_;
        const double left = failed_ ? 0 : std::max(0.0, length_ - played_);
        timer_ = loop_.schedule(left, [this, at, alive = alive_] {
            if (!*alive || at != index_) return;
            timer_.reset();
            ended(failed_);
        });
    }
    void stopTimer() {
        if (timer_) loop_.cancel(*timer_);
        timer_.reset();
    }
    void ended(bool failed) {
        const std::size_t at = index_;
        ++index_;
        load();
        // The report may replace this player: it is the last thing done here.
        ItemEnded report = itemEnded_;
        if (report) report(at, failed);
    }

    RunLoop& loop_;
    const Clock& clock_;
    FfmpegMediaTools tools_;
    std::vector<std::string> paths_;
    ItemEnded itemEnded_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<RunLoop::TimerId> timer_;
    std::size_t index_ = 0;
    bool playing_ = false;
    bool failed_ = false;
    double length_ = 0;
    double played_ = 0;     // before the last play
    double startedAt_ = 0;  // the clock at the last play
};

class ClockedQueuePlayerFactory final : public QueuePlayerFactory {
  public:
    ClockedQueuePlayerFactory(RunLoop& loop, const Clock& clock) : loop_(loop), clock_(clock) {}
    std::unique_ptr<QueuePlayer> createQueuePlayer(std::vector<std::string> paths,
                                                   QueuePlayer::ItemEnded itemEnded) override {
        // An item that cannot be played is passed over; the user hears of it.
        auto report = [paths, itemEnded = std::move(itemEnded)](std::size_t index, bool failed) {
            if (failed)
                std::fprintf(stderr, "\nmelodrift play: cannot play %s\n",
                             std::filesystem::path(paths[index]).filename().c_str());
            itemEnded(index, failed);
        };
        return std::make_unique<ClockedQueuePlayer>(loop_, clock_, std::move(paths),
                                                    std::move(report));
    }

  private:
    RunLoop& loop_;
    const Clock& clock_;
};

// A terminal shares its sound with everyone and has no media keys to claim.
class TerminalAudio final : public AudioSession, public RemoteControlEvents {
  public:
    void setCategoryPlayback() override {}
    bool isOtherAudioPlaying() const override { return false; }
    void setActive(bool) override {}
    void beginReceiving() override {}
    void endReceiving() override {}
};

// Single keys from a terminal on standard input, without echo or Enter, each posted to the run
// loop; the terminal's own mode comes back at the end. Nothing on anything else than a terminal.
class TerminalKeys {
  public:
    TerminalKeys(RunLoop& loop, std::function<void(char)> key) {
        if (::isatty(0) == 0 || ::tcgetattr(0, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (::tcsetattr(0, TCSANOW, &raw) != 0) return;
        active_ = true;
        reader_ = std::thread([this, &loop, key = std::move(key)] {
            while (!stop_) {
                pollfd in{0, POLLIN, 0};
                if (::poll(&in, 1, 100) <= 0) continue;
                char c = 0;
                if (::read(0, &c, 1) != 1) return;
                loop.post([key, c] { key(c); });
            }
        });
    }
    ~TerminalKeys() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (active_) ::tcsetattr(0, TCSANOW, &saved_);
    }
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

  private:
    termios saved_{};
    bool active_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

std::string minutes(double seconds) {
    const long whole = std::isfinite(seconds) && seconds > 0 ? std::lround(std::floor(seconds)) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

struct NoHost final : PlayMusicViewController::Host {
    void presentMusicPlayer() override {}
    void dismissMusicPlayer() override {}
};

int runPlay(Context& context, const Arguments& arguments) {
    std::error_code error;
    const std::filesystem::path given = std::filesystem::absolute(arguments.operands[0], error);
    const auto status = std::filesystem::status(given, error);
    std::string folder;
    std::string start;
    if (std::filesystem::is_directory(status)) {
        folder = given.lexically_normal().string();
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    } else if (std::filesystem::is_regular_file(status)) {
        folder = given.parent_path().lexically_normal().string();
        start = given.filename().string();
    } else {
        std::fprintf(stderr, "melodrift play: %s: no such file or folder\n",
                     arguments.operands[0].c_str());
        return 1;
    }

    // Before any thread starts, so that every thread leaves the signals to the watcher.
    StopSignals signals({SIGINT, SIGTERM}, [&] { context.loop.quit(); });
    CurrentDirectory current(folder);
    ClockedQueuePlayerFactory players(context.loop, context.clock);
    TerminalAudio audio;
    NoHost host;
    PlayMusicViewController screen(
        PlayMusicViewController::Ports{players, audio, audio, current, context.paths.documents()},
        host);
    const bool terminal = stdoutIsTerminal();
    std::string shown;
    auto line = [&] {
        const std::optional<std::size_t> index = screen.currentIndex();
        if (!index) return;
        const std::string counter =
            std::to_string(*index + 1) + "/" + std::to_string(screen.files().size());
        const std::string& name = screen.files()[*index].name;
        if (terminal) {
            std::printf("\r\033[K%s  %s  %s%s", name.c_str(), minutes(screen.position()).c_str(),
                        counter.c_str(), screen.playButton().selected ? "" : "  (paused)");
            std::fflush(stdout);
        } else if (counter + name != shown) {
            shown = counter + name;
            std::printf("%s  %s\n", name.c_str(), counter.c_str());
            std::fflush(stdout);
        }
    };
    screen.playMusic(start);
    if (screen.files().empty()) {
        std::fprintf(stderr, "melodrift play: no music files in %s\n", folder.c_str());
        return 1;
    }
    if (arguments.has("--shuffle")) screen.doShuffle();
    // After the shuffle, so the shuffled order is the one repeated.
    if (arguments.has("--repeat")) screen.doRepeat();
    // Only now: the order the options gave is the one shown.
    screen.onChange = [&] {
        if (!screen.isPlaying() || !screen.currentIndex()) {
            context.loop.quit();
            return;
        }
        line();
    };
    line();

    TerminalKeys keys(context.loop, [&](char key) {
        switch (key) {
            case ' ':
                screen.play();
                break;
            case 'n':
                screen.doNextTrack();
                break;
            case 'p':
                screen.doPrevTrack();
                break;
            case 'q':
                screen.doDone();
                break;
            default:
                break;
        }
    });
    ScopedTimer ticks(context.loop, context.loop.schedule(0.5, line, true));
    if (screen.isPlaying() && screen.currentIndex()) context.loop.run();
    if (terminal) std::printf("\n");
    return signals.received() ? 128 + signals.received() : 0;
}

const ArgumentRules kPlayArguments{
    {{"--shuffle"}, {"--repeat"}},    true, true, false, 1, "give one file or folder",
    "give the file or folder to play"};

const CommandRegistration registration(
    {"play", "[--shuffle] [--repeat] FILE|DIR",
     "play the music files of a folder in order, from FILE if given (keys: space pauses, n next, "
     "p previous, q quits)",
     runPlay, &kPlayArguments});

}  // namespace
}  // namespace md::cli
