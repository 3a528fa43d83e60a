#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/FileInfo.h"

namespace md {

// What the application's lifecycle and main screen ask of screens that are not built yet: the
// music player, the files pane's player, the passcode screen, the rating
// prompt, movie playback. Each starts empty, which reads as "that screen does nothing and shows
// nothing"; the screen that arrives sets its own. Main thread only.
struct LaterPartHooks {
    // Plays a handed-over file in place of the files pane, which plays it the way a tap on its
    // row would.
    std::function<void(const FileInfo& file)> playFile;
    // Music player: plays the folder of `file` as a queue, starting from it.
    std::function<void(const FileInfo& file)> playMusic;
    // Movie playback of the file at `path` from its resume position.
    std::function<void(const std::string& path)> playVideo;
    // The batch play chooser of the files pane.
    std::function<void()> openBatchPlay;
    // Music player: it is playing a non-empty queue; close it (as its Done button does).
    std::function<bool()> musicPlaying;
    std::function<void()> closeMusicPlayer;
    std::function<void()> presentMusicPlayer;
    // Passcode screen; `then` (may be none) is played once the user unlocks.
    std::function<void(const std::optional<FileInfo>& then)> presentPasscode;
    // Movie controls and batch play are dismissed before the lock.
    std::function<void()> dismissMovies;
    // Rating prompt.
    std::function<void()> appLaunched;
    std::function<void()> appEnteredForeground;
    // An extraction outside the main screen's own is running.
    std::function<bool()> unzipping;
    // Settings and help screens.
    std::function<void()> presentSettings;
    std::function<void()> pushHelp;
};

}  // namespace md
