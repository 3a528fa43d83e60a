#pragma once

#include <string>
#include <utility>
#include <vector>

namespace md::test {

// A few seconds of a 440 Hz tone under a test picture, cut into streaming segments by the
// ffmpeg command, made once per test process.
struct SegmentedClip {
    std::string dir;                                       // holds the files
    std::vector<std::pair<double, std::string>> segments;  // length and file name, in order
    std::string init;                                      // fragmented MP4's init segment
    double seconds() const;
};

constexpr double kClipSeconds = 4;
constexpr double kClipToneHz = 440;
constexpr double kShortPictureSeconds = 3.4;

// The `...AtHour` kinds run on a broadcast clock: their timestamps start an hour in. The sound
// of `ShortPictureTs` runs on for a while after its picture ends, as short real clips' does.
enum class ClipKind {
    Ts,
    ShortPictureTs,
    FragmentedMp4,
    VideoOnlyTs,
    AdtsSound,
    SoundTs,
    VideoOnlyTsAtHour,
    SoundTsAtHour
};
const SegmentedClip& segmentedClip(ClipKind kind);

// A media playlist over the clip's segments, each line `prefix` + file name, with `keyLine`
// (if any) before the first segment and the end marker unless `live`.
std::string mediaPlaylist(const SegmentedClip& clip, const std::string& prefix,
                          const std::string& keyLine = "", bool live = false);

// AES-128-CBC with PKCS#7 padding, as packagers encrypt segments (OpenSSL directly, so that the
// decryption under test is checked against another implementation).
std::string encryptAes128(const std::string& plain, const std::string& key, const std::string& iv);

}  // namespace md::test
