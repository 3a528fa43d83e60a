#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "playback/BatchPlayViewController.h"
#include "playback/PlayMusicViewController.h"
#include "playback/VideoPlayback.h"

namespace md {

class MainAppDelegate;
class MainViewController;
struct AppServices;

// The players of the main screen: the music player, movie playback with the external screen and
// batch play, and the batch chooser, wired to the main screen's modal screens, resume positions
// and downloads. Main thread only; owned by the main screen, which outlives it.
class Players final : private PlayMusicViewController::Host,
                      private VideoPlayback::Host,
                      private BatchPlayViewController::Host {
  public:
    Players(MainViewController& screen, MainAppDelegate& app, AppServices& services);
    ~Players() override;

    PlayMusicViewController& music() { return *music_; }
    const PlayMusicViewController& music() const { return *music_; }
    VideoPlayback& video() { return *video_; }
    const VideoPlayback& video() const { return *video_; }
    BatchPlayViewController& batchChooser() { return *chooser_; }
    const BatchPlayViewController& batchChooser() const { return *chooser_; }

    // Every change of a player screen.
    void setChangeObserver(std::function<void()> observer);
    // The players' view state: the screen shown, the item, its position, modes and buttons.
    nlohmann::json stateJson() const;

    // Before the lock: the movie controls go and batch play ends.
    void dismissMovies();
    // The music player plays a queue of files.
    bool musicPlaying() const { return music_->isPlaying() && !music_->files().empty(); }

  private:
    // PlayMusicViewController::Host
    void presentMusicPlayer() override;
    void dismissMusicPlayer() override;
    // VideoPlayback::Host
    double resumePosition(const std::string& path) override;
    void recordStop(const std::string& path, double position, double duration) override;
    void presentModal(const std::string& screen) override;
    void dismissModal(const std::string& screen) override;
    bool isPasscodeScreenShown() const override;
    bool downloadsRunning() const override;
    // BatchPlayViewController::Host
    std::vector<FilesPaneHost::ActiveFile> activeDownloadFiles() const override;
    void presentBatchChooser() override;
    void dismissBatchChooser() override;
    void doInfoDone() override;
    void batchPlay(std::vector<FileInfo> files) override;

    MainViewController& screen_;
    std::unique_ptr<PlayMusicViewController> music_;
    std::unique_ptr<VideoPlayback> video_;
    std::unique_ptr<BatchPlayViewController> chooser_;
};

}  // namespace md
