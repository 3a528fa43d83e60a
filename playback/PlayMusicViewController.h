#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/FileInfo.h"
#include "platform/MusicPlayer.h"
#include "platform/QueuePlayer.h"
#include "platform/RemoteControlEvents.h"

namespace md {

class AudioSession;
class CurrentDirectory;

// The music player screen as view state: the current folder's music files as one queue, with
// play/pause, previous, next, repeat and shuffle. Main thread only. The ports and the host must
// outlive it.
class PlayMusicViewController final : public MusicPlayer {
  public:
    // The main screen's side: it presents and dismisses this screen.
    class Host {
      public:
        virtual ~Host() = default;
        virtual void presentMusicPlayer() = 0;
        virtual void dismissMusicPlayer() = 0;
    };
    struct Ports {
        QueuePlayerFactory& players;
        AudioSession& audioSession;
        RemoteControlEvents& remoteControl;
        const CurrentDirectory& currentDir;
        std::string documentsDirectory;
    };
    struct Button {
        bool selected = false;
        bool enabled = true;
    };

    PlayMusicViewController(Ports ports, Host& host, std::uint32_t seed = std::random_device{}());
    ~PlayMusicViewController() override;

    // MusicPlayer: the start file, the screen presented, the folder loaded.
    void playMusic(const std::string& startFromFile) override;

    void setStartFromFile(std::string name) { startFromFile_ = std::move(name); }
    void loadFiles();
    void viewDidAppear();
    void play();
    void doPrevTrack();
    void doNextTrack();
    void doRepeat();
    void doShuffle();
    void doDone();
    void remoteControlReceivedWithEvent(RemoteCommand command);
    // The order of the next shuffles.
    void seed(std::uint32_t seed) { random_.seed(seed); }

    const std::string& currentSong() const { return currentSong_; }
    const Button& playButton() const { return playButton_; }
    const Button& prevTrack() const { return prevTrack_; }
    const Button& nextTrack() const { return nextTrack_; }
    const Button& repeatBtn() const { return repeatBtn_; }
    const Button& shuffleBtn() const { return shuffleBtn_; }
    bool repeat() const { return repeat_; }
    bool shuffle() const { return shuffle_; }
    bool isPlaying() const { return isPlaying_; }
    // Closes the screen when another program's sound has taken over.
    void stopForOtherAudio();
    const std::vector<FileInfo>& files() const { return files_; }
    // The entry playing or paused, and how far into it; none when the queue has run out.
    std::optional<std::size_t> currentIndex() const;
    double position() const;
    bool hasQueue() const { return player_ != nullptr && !files_.empty(); }

    // Runs after each change; for the front end.
    std::function<void()> onChange;

  private:
    // A new queue player on `files`, the label on its first entry.
    void setupQueue(const std::vector<FileInfo>& files);
    // A new queue on `files_`, playing, with the controls as a loaded queue has them.
    void startQueue();
    void updateUIDisabled();
    void playerItemDidReachEnd(std::size_t index, bool failed);
    void showModes();
    void changed();

    Ports ports_;
    Host& host_;
    std::mt19937 random_;
    std::unique_ptr<QueuePlayer> player_;
    std::vector<FileInfo> files_;
    std::string startFromFile_;
    std::string currentSong_;
    Button playButton_, prevTrack_, nextTrack_, repeatBtn_, shuffleBtn_;
    bool repeat_ = false;
    bool shuffle_ = false;
    bool isPlaying_ = false;
    // Whether an item of the current pass played to its end: a repeat of a queue in which
    // every file failed would spin.
    bool playedInPass_ = false;
};

}  // namespace md
