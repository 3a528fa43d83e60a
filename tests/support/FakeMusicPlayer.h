#pragma once

#include <string>
#include <vector>

#include "platform/MusicPlayer.h"

namespace md::test {

// Records which files the music player was opened on.
class FakeMusicPlayer final : public MusicPlayer {
  public:
    void playMusic(const std::string& startFromFile) override { started.push_back(startFromFile); }

    std::vector<std::string> started;
};

}  // namespace md::test
