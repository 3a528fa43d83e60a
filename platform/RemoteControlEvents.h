#pragma once

namespace md {

// What the media keys and the desktop's media controls ask of the music player.
enum class RemoteCommand { PreviousTrack, NextTrack, TogglePlayPause, Play, Pause, Other };

// The media keys and the desktop's media controls (play, pause, next, previous) reaching the
// music player while the window is not in front. Main thread only.
class RemoteControlEvents {
  public:
    virtual ~RemoteControlEvents() = default;

    virtual void beginReceiving() = 0;
    virtual void endReceiving() = 0;
};

}  // namespace md
