#pragma once

#include <string>

namespace md {

// The music player screen as others open it: it plays the current folder's music files as one
// queue. Called on the main thread.
class MusicPlayer {
  public:
    virtual ~MusicPlayer() = default;

    // Loads the player's screen, makes the file of that name (in the current folder) the first of
    // the queue, presents the screen modally with animation and loads the folder's music files.
    virtual void playMusic(const std::string& startFromFile) = 0;
};

}  // namespace md
