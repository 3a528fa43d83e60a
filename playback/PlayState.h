#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace md {

// One resume position, keyed by the file URL of the media file, and (through its class
// operations) the store of those positions in "PlayIndex.file". The list is owned by the main
// screen and touched on the main thread only; the class operations keep no state.
class PlayState {
  public:
    using List = std::vector<PlayState>;

    static constexpr std::int32_t kFormatMarker = 256;

    PlayState() = default;
    PlayState(std::string filePath, double playStart)
        : filePath_(std::move(filePath)), playStart_(playStart) {}
    bool operator==(const PlayState&) const = default;

    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string key) { filePath_ = std::move(key); }
    double playStart() const { return playStart_; }
    void setPlayStart(double seconds) { playStart_ = seconds; }

    // The key of a file or folder: the file URL of the absolute, lexically normal path, a
    // folder's without a trailing "/", so keys do not depend on how the folder was spelt.
    static std::string keyFor(const std::string& path);

    // Appends without looking for an existing record.
    static void addPlayState(List& list, const std::string& key, double seconds);
    // Updates the record of `key`, or appends one.
    static void savePlayState(List& list, const std::string& key, double seconds);
    static void removePlayState(List& list, const std::string& key);
    // Every record whose key starts with `prefix`: a folder's key takes every file below it,
    // and also the files of a sibling whose name merely begins with the folder's name.
    static void removePlayStatesInPath(List& list, const std::string& prefix);
    static PlayState* findPlayState(List& list, const std::string& key);
    // A moved file keeps its position: the record of `from` takes the key `to`. A record
    // already under `to` gives way, so each key keeps one record.
    static void moveKey(List& list, const std::string& from, const std::string& to);

    // `privateDirectory` + "/PlayIndex.file".
    static std::string getPlayStateFile(const std::string& privateDirectory);
    // A missing, unreadable or foreign file gives an empty list, a damaged one the records it
    // holds. Anything but a regular file (a FIFO waits for a writer) reads as missing.
    static List loadPlayStates(const std::string& file);
    // Replaces the file whole: a temporary file beside it, flushed to disk, then renamed over
    // it, so a crash or a full disk leaves the previous list. False when nothing was replaced.
    // A file that already holds the list is left alone; a damaged one is first kept aside as
    // `file` + ".damaged", since it may hold positions that a better reader could recover.
    static bool savePlayStates(const List& list, const std::string& file);

    // Where playback of `key` starts: one second before the saved position, never below 0 (the
    // record keeps the reduced value); 0 without a record or for a position that is not finite.
    static double resumePosition(List& list, const std::string& key);
    // A movie stopped at `position` of `duration` seconds: the position is kept, unless it lies
    // within 0.1 s of the end, when the record goes so the next playback starts at the
    // beginning.
    static void recordStop(List& list, const std::string& key, double position, double duration);

  private:
    std::string filePath_;
    double playStart_ = 0;
};

}  // namespace md
