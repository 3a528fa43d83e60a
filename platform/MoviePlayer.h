#pragma once

#include <string>

namespace md {

// Single-movie playback as others start it. Called on the main thread.
class MoviePlayer {
  public:
    virtual ~MoviePlayer() = default;

    // Sets up the external screen (when one is connected) and plays the movie at `path` from its
    // resume position.
    virtual void playVideo(const std::string& path) = 0;
};

}  // namespace md
