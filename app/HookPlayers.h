#pragma once

#include <string>

#include "platform/MoviePlayer.h"
#include "platform/MusicPlayer.h"

namespace md {

class CurrentDirectory;
struct LaterPartHooks;

// The players the conversion flow starts, reached through the hooks the player screens set
// when they arrive; until then a result is not played. Main thread only; the hooks and the
// current folder must outlive it.
class HookPlayers final : public MusicPlayer, public MoviePlayer {
  public:
    HookPlayers(const LaterPartHooks& hooks, const CurrentDirectory& currentDir)
        : hooks_(hooks), currentDir_(currentDir) {}

    void playMusic(const std::string& startFromFile) override;
    void playVideo(const std::string& path) override;

  private:
    const LaterPartHooks& hooks_;
    const CurrentDirectory& currentDir_;
};

}  // namespace md
