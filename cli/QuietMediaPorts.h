#pragma once

#include <functional>
#include <string>

#include "platform/DocumentPreview.h"
#include "platform/MoviePlayer.h"
#include "platform/MusicPlayer.h"
#include "platform/OpenInMenu.h"

namespace md::cli {

// A command prints each result itself, so the app's follow-ups of a conversion (play the
// result, preview the input, open it elsewhere) have nothing to show on a terminal.
class NoMusicPlayer final : public MusicPlayer {
  public:
    void playMusic(const std::string&) override {}
};

class NoMoviePlayer final : public MoviePlayer {
  public:
    void playVideo(const std::string&) override {}
};

// Reports the preview as shown: the failure line the command prints takes its place.
class FailureLinePreview final : public DocumentPreview {
  public:
    bool presentPreview(const std::string&) override { return true; }
};

class NoOpenInMenu final : public OpenInMenu {
  public:
    bool presentOpenInMenu(const std::string&, std::function<void()>) override { return false; }
};

}  // namespace md::cli
