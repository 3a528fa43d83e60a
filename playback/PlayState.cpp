#include "playback/PlayState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/SettingsKeys.h"
#include "files/FileOperations.h"
#include "files/FileUtils.h"
#include "platform/FdIO.h"

namespace md {
namespace {

std::string encode(const PlayState::List& list) {
    std::string out;
    auto put = [&out](const void* data, size_t size) {
        out.append(static_cast<const char*>(data), size);
    };
    std::int32_t marker = PlayState::kFormatMarker;
    auto count = static_cast<std::int32_t>(list.size());
    put(&marker, sizeof marker);
    put(&count, sizeof count);
    for (const PlayState& state : list) {
        double start = state.playStart();
        put(&start, sizeof start);
        auto length = static_cast<std::int32_t>(state.filePath().size() + 1);
        put(&length, sizeof length);
        out += state.filePath();
        out.push_back('\0');
    }
    return out;
}

}  // namespace

std::string PlayState::keyFor(const std::string& path) { return FileOperations::fileUrlKey(path); }

void PlayState::addPlayState(List& list, const std::string& key, double seconds) {
    list.emplace_back(key, seconds);
}

void PlayState::savePlayState(List& list, const std::string& key, double seconds) {
    if (PlayState* found = findPlayState(list, key)) {
        found->setPlayStart(seconds);
    } else {
        addPlayState(list, key, seconds);
    }
}

void PlayState::removePlayState(List& list, const std::string& key) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const PlayState& s) { return s.filePath() == key; });
    if (it != list.end()) list.erase(it);
}

void PlayState::removePlayStatesInPath(List& list, const std::string& prefix) {
    std::erase_if(list, [&](const PlayState& s) { return s.filePath().starts_with(prefix); });
}

PlayState* PlayState::findPlayState(List& list, const std::string& key) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const PlayState& s) { return s.filePath() == key; });
    return it == list.end() ? nullptr : &*it;
}

void PlayState::moveKey(List& list, const std::string& from, const std::string& to) {
    if (from == to || !findPlayState(list, from)) return;
    removePlayState(list, to);
    findPlayState(list, from)->setFilePath(to);
}

std::string PlayState::getPlayStateFile(const std::string& privateDirectory) {
    return privateDirectory + "/" + keys::kPlayStateFileName;
}

PlayState::List PlayState::loadPlayStates(const std::string& file) {
    List list;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return list;
    std::int32_t marker = 0;
    std::int32_t count = 0;
    if (readExact(fd, &marker, sizeof marker) && marker == kFormatMarker &&
        readExact(fd, &count, sizeof count) && count > 0) {
        for (std::int32_t i = 0; i < count; ++i) {
            unsigned char raw[sizeof(double)] = {};
            // A count larger than the records that follow ends with the data, not with the
            // count: nothing more to read means no more records.
            if (readSome(fd, raw, sizeof raw) == 0) break;
            double start = 0;
            std::memcpy(&start, raw, sizeof start);
            list.emplace_back(FileUtils::readString(fd), start);
        }
    }
    ::close(fd);
    return list;
}

bool PlayState::savePlayStates(const List& list, const std::string& file) {
    return replaceFile(file, encode(list));
}

double PlayState::resumePosition(List& list, const std::string& key) {
    PlayState* found = findPlayState(list, key);
    if (!found) return 0;
    double start = found->playStart() - 1;
    if (!std::isfinite(start) || start < 0) start = 0;
    found->setPlayStart(start);
    return start;
}

void PlayState::recordStop(List& list, const std::string& key, double position, double duration) {
    // The margin is the single-precision 0.1 the players have always used.
    if (duration - static_cast<double>(0.1f) > position) {
        savePlayState(list, key, position);
    } else {
        removePlayState(list, key);
    }
}

}  // namespace md
