/*
 * Passes playback requests on to the optional hooks, first joining a music file's name to the
 * current folder; an unset hook drops the request.
 */
#include "app/HookPlayers.h"

#include "app/LaterPartHooks.h"
#include "files/CurrentDirectory.h"

namespace md {

void HookPlayers::playMusic(const std::string& startFromFile) {
    if (hooks_.playMusic)
        hooks_.playMusic(FileInfo::fileInfoFor(currentDir_.get() + "/" + startFromFile));
}

void HookPlayers::playVideo(const std::string& path) {
    if (hooks_.playVideo) hooks_.playVideo(path);
}

}  // namespace md
