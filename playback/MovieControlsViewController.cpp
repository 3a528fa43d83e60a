/*
 * Turns the state of a borrowed player into slider, label and button values, and passes the user's
 * actions back to it. updatePosition() does the reading; updateUI() calls it at once and then from
 * a repeating timer. Player times go through finiteTime(), so an unknown duration becomes 0 and is
 * never divided by. The timer is stopped when the view goes, on pause and when the movie ends.
 */
#include "playback/MovieControlsViewController.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/UI.h"
#include "platform/VideoPlayer.h"

namespace md {
namespace {

// Times from a player reach the labels finite and never negative.
double finiteTime(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

}  // namespace

void MovieControlsViewController::changed() {
    if (onChange) onChange();
}

// Seeking counts as playing, so doPlayMovie() pauses during a seek.
bool MovieControlsViewController::isPlaying() const {
    if (!moviePlayer_) return false;
    switch (moviePlayer_->playbackState()) {
        case VideoPlayer::State::Playing:
        case VideoPlayer::State::SeekingForward:
        case VideoPlayer::State::SeekingBackward:
            return true;
        default:
            return false;
    }
}

// The sign comes from `remaining` alone, and fractions are cut off: 125.9 gives "2:05", or "-2:05"
// as time left. Minutes run past an hour, so 3725 gives "62:05".
std::string MovieControlsViewController::timeText(double seconds, bool remaining) {
    const long whole = static_cast<long>(std::trunc(finiteTime(std::fabs(seconds))));
    char text[32];
    std::snprintf(text, sizeof text, "%s%ld:%02ld", remaining ? "-" : "", whole / 60, whole % 60);
    return text;
}

void MovieControlsViewController::viewWillAppear() {
    duration_ = 0;
    currentTime_ = "0:00";
    remainingTime_ = "-0:00";
    playButtonSelected_ = isPlaying();
    // Arms movieDuration() again, which takes the duration once per appearance.
    listensForDuration_ = true;
    ui_.setIdleTimerDisabled(true);
    changed();
}

void MovieControlsViewController::viewDidDisappear() {
    duration_ = 0;
    currentTime_ = "0:00";
    remainingTime_ = "-0:00";
    slider_ = 0;
    updateTimer_.invalidate();
    ui_.setIdleTimerDisabled(false);
    changed();
}

void MovieControlsViewController::movieDuration() {
    if (!listensForDuration_ || !moviePlayer_) return;
    listensForDuration_ = false;
    duration_ = finiteTime(moviePlayer_->duration());
    const double current = finiteTime(moviePlayer_->currentPlaybackTime());
    slider_ = duration_ > 0 ? std::min(1.0, current / duration_) : 1;
    currentTime_ = "0:00";
    remainingTime_ = timeText(duration_, true);
    changed();
}

void MovieControlsViewController::movieStateChanged() {
    if (moviePlayer_) updateUI();
}

void MovieControlsViewController::updateUI() {
    // The old timer goes first, so repeated calls leave one timer running, its next tick a full
    // interval away.
    updateTimer_.invalidate();
    updatePosition();
    updateTimer_ = ScopedTimer(loop_, loop_.schedule(
                                          kUpdateInterval, [this] { updatePosition(); }, true));
}

void MovieControlsViewController::updatePosition() {
    if (!moviePlayer_) return;
    const double current = finiteTime(moviePlayer_->currentPlaybackTime());
    const double whole = std::trunc(current);
    duration_ = finiteTime(moviePlayer_->duration());
    slider_ = duration_ > 0 && duration_ >= whole ? current / duration_ : 1;
    currentTime_ = timeText(whole, false);
    // The difference is normally negative and timeText() drops its sign. At 150.7 of 200.5
    // seconds, 150 - 200.5 is cut to -50, and the labels read "2:30" and "-0:50".
    remainingTime_ = timeText(std::trunc(whole - duration_), true);
    playButtonSelected_ = isPlaying();
    changed();
}

void MovieControlsViewController::doAdjustPosition(double value) {
    if (!moviePlayer_) return;
    const double duration = finiteTime(moviePlayer_->duration());
    // The finite check is needed because clamp lets NaN through. With 200 seconds, 0.25 seeks to
    // 50 and 1.5 to 200.
    if (duration > 0 && std::isfinite(value))
        moviePlayer_->setCurrentPlaybackTime(std::clamp(value, 0.0, 1.0) * duration);
    playButtonSelected_ = isPlaying();
    updatePosition();
}

void MovieControlsViewController::doEndSeeking() { updateUI(); }

void MovieControlsViewController::doPlayMovie() {
    if (!moviePlayer_) return;
    if (isPlaying()) {
        moviePlayer_->pause();
        playButtonSelected_ = false;
        updateTimer_.invalidate();
        changed();
    } else {
        moviePlayer_->play();
        playButtonSelected_ = true;
        // updateUI() sets the button again from the player's reported state, which has the last
        // word over the line above.
        updateUI();
    }
}

void MovieControlsViewController::movieEnded() {
    updateTimer_.invalidate();
    moviePlayer_ = nullptr;
    changed();
}

}  // namespace md
