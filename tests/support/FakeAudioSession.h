/*
 * Keeps the session requests it receives as plain flags for a test to read, and answers whether
 * other audio plays from a flag the test sets.
 */
#pragma once

#include "platform/AudioSession.h"

namespace md::test {

class FakeAudioSession final : public AudioSession {
  public:
    void setCategoryPlayback() override { playback = true; }
    bool isOtherAudioPlaying() const override { return otherAudioPlaying; }
    void setActive(bool value) override { active = value; }

    bool playback = false;
    bool otherAudioPlaying = false;
    bool active = false;
};

}  // namespace md::test
