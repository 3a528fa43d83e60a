#pragma once

#include <string>
#include <vector>

#include "platform/MoviePlayer.h"

namespace md::test {

// Records which movies were played.
class FakeMoviePlayer final : public MoviePlayer {
  public:
    void playVideo(const std::string& path) override { played.push_back(path); }

    std::vector<std::string> played;
};

}  // namespace md::test
