#pragma once

namespace md {

// How the application's sound shares the machine with other programs. Main thread only.
class AudioSession {
  public:
    virtual ~AudioSession() = default;

    // Sound keeps playing while the window is hidden or the session is locked.
    virtual void setCategoryPlayback() = 0;
    // Whether another program's sound is playing. A desktop mixes every program's sound, so its
    // implementation always answers false.
    virtual bool isOtherAudioPlaying() const = 0;
    // The music player's sound starts or ends; a desktop has nothing to claim.
    virtual void setActive(bool active) = 0;
};

}  // namespace md
