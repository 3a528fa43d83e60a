#pragma once

#include "platform/VideoPlayer.h"

namespace md {

// Where a movie is shown, as batch play asks of single-movie playback, which owns the external
// window and the controls. Main thread only.
class MovieStage {
  public:
    virtual ~MovieStage() = default;

    // The external window exists with its root screen.
    virtual bool hasExternalRoot() const = 0;
    // The movie on the external screen, the controls presented on the window for `player`,
    // listening to its duration and state.
    virtual void showOnExternal(VideoPlayer& player) = 0;
    // The duration and state of `player` reach the controls that show it.
    virtual void durationAvailable(VideoPlayer& player) = 0;
    virtual void stateChanged(VideoPlayer& player) = 0;
    // The controls forget the movie and close, unless the passcode screen is shown.
    virtual void endExternalControls() = 0;
    // The movie view of the window shows `player` (null: none).
    virtual void showOnWindow(VideoPlayer* player) = 0;
    virtual void savePlayState() = 0;
    virtual void setupExternalScreen() = 0;
};

}  // namespace md
