#include "playback/PlayState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/SettingsKeys.h"
#include "files/FileOperations.h"
#include "platform/FdIO.h"

namespace md {
namespace {

// The file's bytes. Opened without blocking and read only when it is a regular file, so a FIFO
// or a device in its place is refused rather than waited on.
std::optional<std::string> readRegularFile(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.emplace();
        char buffer[16 * 1024];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) bytes.reset();
            if (n <= 0) break;
            bytes->append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return bytes;
}

// Takes up to `size` bytes from the front of `bytes`.
std::string_view take(std::string_view& bytes, size_t size) {
    std::string_view front = bytes.substr(0, size);
    bytes.remove_prefix(front.size());
    return front;
}

std::int32_t takeInt32(std::string_view& bytes, bool& whole) {
    std::int32_t value = 0;
    std::string_view raw = take(bytes, sizeof value);
    whole = raw.size() == sizeof value;
    std::memcpy(&value, raw.data(), raw.size());
    return value;
}

// The records the bytes hold, read as leniently as ever; `intact` says whether the bytes are
// exactly a list (an empty file counts), so that a damaged file is never replaced unkept.
PlayState::List decode(std::string_view bytes, bool& intact) {
    PlayState::List list;
    intact = bytes.empty();
    bool whole = false;
    if (takeInt32(bytes, whole) != PlayState::kFormatMarker || !whole) return list;
    std::int32_t count = takeInt32(bytes, whole);
    if (!whole || count < 0) return list;
    bool damaged = false;
    for (std::int32_t i = 0; i < count; ++i) {
        // A count larger than the records that follow ends with the data, not with the count:
        // nothing more to read means no more records.
        if (bytes.empty()) {
            damaged = true;
            break;
        }
        double start = 0;
        std::string_view raw = take(bytes, sizeof start);
        std::memcpy(&start, raw.data(), raw.size());
        std::int32_t length = takeInt32(bytes, whole);
        std::string key;
        if (!whole || length < 0 || static_cast<size_t>(length) > bytes.size()) {
            // As the shared string record reads it: nothing, and nothing after it.
            damaged = true;
            bytes = {};
        } else {
            key = std::string(take(bytes, static_cast<size_t>(length)));
            size_t zero = key.find('\0');
            if (zero != std::string::npos) key.resize(zero);
        }
        list.emplace_back(std::move(key), start);
    }
    intact = !damaged && bytes.empty();
    return list;
}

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
    std::optional<std::string> bytes = readRegularFile(file);
    bool intact = false;
    return bytes ? decode(*bytes, intact) : List{};
}

bool PlayState::savePlayStates(const List& list, const std::string& file) {
    std::string bytes = encode(list);
    if (std::optional<std::string> old = readRegularFile(file)) {
        if (*old == bytes) return true;
        bool intact = false;
        decode(*old, intact);
        if (!intact && ::rename(file.c_str(), (file + ".damaged").c_str()) != 0) return false;
    }
    return replaceFile(file, bytes);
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
