#pragma once

#include "platform/AudioSession.h"

namespace md::test {

class FakeAudioSession final : public AudioSession {
  public:
    void setCategoryPlayback() override { playback = true; }
    bool isOtherAudioPlaying() const override { return otherAudioPlaying; }

    bool playback = false;
    bool otherAudioPlaying = false;
};

}  // namespace md::test
