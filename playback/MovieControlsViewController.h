#pragma once

#include <functional>
#include <string>

#include "platform/RunLoop.h"

namespace md {

class UI;
class VideoPlayer;

// The movie controls as view state: play/pause, a position slider (0 … 1), the time played and
// the time left, for the player it is given. Its update timer ticks every second while the
// movie plays. Main thread only; the loop and the UI must outlive it, the player must outlive
// its time here (movieEnded() forgets it).
class MovieControlsViewController {
  public:
    static constexpr double kUpdateInterval = 1.0;

    MovieControlsViewController(RunLoop& loop, UI& ui) : loop_(loop), ui_(ui) {}

    void setMoviePlayer(VideoPlayer* player) { moviePlayer_ = player; }
    VideoPlayer* moviePlayer() const { return moviePlayer_; }

    void viewWillAppear();
    void viewDidDisappear();
    // The player knows its duration: taken once.
    void movieDuration();
    void movieStateChanged();
    void updateUI();
    void updatePosition();
    // The slider moved to `value`; no seek while the duration is unknown.
    void doAdjustPosition(double value);
    void doStartSeeking() {}
    void doEndSeeking();
    void doPlayMovie();
    void movieEnded();

    double slider() const { return slider_; }
    bool playButtonSelected() const { return playButtonSelected_; }
    const std::string& currentTime() const { return currentTime_; }
    const std::string& remainingTime() const { return remainingTime_; }
    double duration() const { return duration_; }
    bool listensForDuration() const { return listensForDuration_; }
    // Seconds as the controls print them: "m:ss", negative ones as "-m:ss".
    static std::string timeText(double seconds, bool remaining);

    // Runs after each change; for the front end.
    std::function<void()> onChange;

  private:
    bool isPlaying() const;
    void changed();

    RunLoop& loop_;
    UI& ui_;
    VideoPlayer* moviePlayer_ = nullptr;
    double slider_ = 0;
    bool playButtonSelected_ = false;
    std::string currentTime_ = "0:00";
    std::string remainingTime_ = "-0:00";
    double duration_ = 0;
    bool listensForDuration_ = true;
    ScopedTimer updateTimer_;
};

}  // namespace md
