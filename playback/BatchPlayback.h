#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "files/FileInfo.h"
#include "platform/Liveness.h"
#include "platform/VideoPlayer.h"

namespace md {

class Clock;
class MovieStage;
class RunLoop;

// Batch play: the ticked movies one after the other, on the window (a black view over it) or on
// the external screen, without resuming or saving positions. Main thread only; the ports and the
// stage must outlive it.
class BatchPlayback {
  public:
    // Two ends closer than this are one: the player may report an end twice.
    static constexpr double kMinFinishInterval = 0.9;

    BatchPlayback(VideoPlayerFactory& players, RunLoop& loop, const Clock& clock,
                  MovieStage& stage);
    ~BatchPlayback();

    void batchPlay(std::vector<FileInfo> files);
    void batchPlayVideo(const FileInfo& file);
    void batchPlayCleanup();
    // The end of the batch's movie, by the player's reason.
    void movieFinished(VideoPlayer::FinishReason reason);
    // Stops the movie on the external screen and forgets the batch (the screen went).
    void stopOnExternal();
    // Forgets the batch without a word, as a single movie starting does.
    void clear();

    bool active() const { return batchMoviePlayer_ != nullptr; }
    VideoPlayer* batchMoviePlayer() const { return batchMoviePlayer_.get(); }
    // The black view on the window, which hides the status line.
    bool batchPlayViewShown() const { return batchPlayViewShown_; }
    bool statusBarHidden() const { return statusBarHidden_; }
    const std::deque<FileInfo>& playlist() const { return playlist_; }
    std::optional<double> lastMovieFinishedEvent() const { return lastMovieFinishedEvent_; }

    // Runs after each change; for the front end.
    std::function<void()> onChange;

  private:
    void addObservers();
    void removeObservers();
    // Drops a player; a player is never destroyed inside its own notification.
    void retire(std::unique_ptr<VideoPlayer> player);
    void changed();

    VideoPlayerFactory& players_;
    RunLoop& loop_;
    const Clock& clock_;
    MovieStage& stage_;
    std::unique_ptr<VideoPlayer> batchMoviePlayer_;
    std::vector<std::unique_ptr<VideoPlayer>> retired_;
    std::deque<FileInfo> playlist_;
    std::optional<double> lastMovieFinishedEvent_;
    bool batchPlayViewShown_ = false;
    bool statusBarHidden_ = false;
    bool onExternal_ = false;
    bool listening_ = false;
    Liveness liveness_;
};

}  // namespace md
