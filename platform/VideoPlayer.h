#pragma once

#include <functional>
#include <memory>
#include <string>

namespace md {

// One movie player: a file, its playback and what it reports. Main thread only: every call,
// and every notification, which arrives on the main thread. The front end shows its picture
// where the core's view state says.
class VideoPlayer {
  public:
    enum class State { Stopped, Playing, Paused, Interrupted, SeekingForward, SeekingBackward };
    enum class FinishReason { Ended, Error, UserExited };

    // What the player reports. Each may be left empty. None is called once the player is
    // destroyed. The user's own exit from the movie view (Done, Esc) finishes it as UserExited.
    struct Events {
        std::function<void()> durationAvailable;
        std::function<void()> stateChanged;
        std::function<void(FinishReason)> finished;
    };

    virtual ~VideoPlayer() = default;

    virtual void setEvents(Events events) = 0;
    virtual const std::string& contentPath() const = 0;
    // A new medium for the player, stopped; the initial time goes back to none.
    virtual void setContentPath(const std::string& path) = 0;
    // Where the next play() of the medium starts, in seconds; negative for the beginning. Kept
    // until the medium is loaded.
    virtual void setInitialPlaybackTime(double seconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Ends playback; the current time goes back to 0.
    virtual void stop() = 0;
    // Seconds, finite and never negative; 0 while unknown.
    virtual double currentPlaybackTime() const = 0;
    virtual void setCurrentPlaybackTime(double seconds) = 0;
    // Seconds, finite and never negative; 0 while unknown.
    virtual double duration() const = 0;
    virtual State playbackState() const = 0;
    // Enough is loaded to play through to the end.
    virtual bool isPlayableThrough() const = 0;
};

// Makes movie players on a file.
class VideoPlayerFactory {
  public:
    virtual ~VideoPlayerFactory() = default;
    virtual std::unique_ptr<VideoPlayer> createVideoPlayer(const std::string& path) = 0;
};

}  // namespace md
