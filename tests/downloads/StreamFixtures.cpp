/*
 * Makes small sound and picture clips with ffmpeg, cut into streaming segments, and turns them
 * into playlists and encrypted bytes for tests. A clip is built on the first request for its kind
 * and handed out from a map afterwards, while its files stay in a temporary folder shared by the
 * whole process. Segment lengths and names are read back from the playlist ffmpeg writes, and can
 * then be written out again under another prefix. The encryption helper shares no state with the
 * rest.
 */
#include "tests/downloads/StreamFixtures.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "tests/support/MediaClip.h"
#include "tests/support/TempDir.h"

namespace md::test {
namespace {

// Puts inputs first, then codecs, then the muxer with its output last, because ffmpeg applies
// options to the next file named. `dir` must exist, and a failed ffmpeg run aborts the process, so
// a returned clip has been made.
SegmentedClip make(ClipKind kind, const std::string& dir) {
    std::string seconds = std::to_string(kClipSeconds);
    std::vector<std::string> args;
    bool pictureOnly = kind == ClipKind::VideoOnlyTs || kind == ClipKind::VideoOnlyTsAtHour;
    bool video =
        kind != ClipKind::AdtsSound && kind != ClipKind::SoundTs && kind != ClipKind::SoundTsAtHour;
    bool sound = !pictureOnly;
    // Only the picture is shortened: 3.4 s of it against 4 s of tone leaves about 0.6 s of sound
    // alone.
    std::string pictureSeconds =
        kind == ClipKind::ShortPictureTs ? std::to_string(kShortPictureSeconds) : seconds;
    if (video)
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "testsrc=size=160x120:rate=25:duration=" + pictureSeconds});
    if (sound)
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=" + seconds});
    // TS carries H.264, whose parameter sets repeat in every segment (MPEG-4 pictures would
    // keep theirs in a header the segments do not have).
    if (pictureOnly || kind == ClipKind::Ts || kind == ClipKind::ShortPictureTs)
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"});
    else if (video)
        args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "8", "-g", "25"});
    if (sound) args.insert(args.end(), {"-c:a", "aac"});
    if (kind == ClipKind::VideoOnlyTsAtHour || kind == ClipKind::SoundTsAtHour)
        args.insert(args.end(), {"-output_ts_offset", "3600"});
    std::string list = dir + "/made.m3u8";
    SegmentedClip clip;
    clip.dir = dir;
    switch (kind) {
        case ClipKind::Ts:
        case ClipKind::ShortPictureTs:
        case ClipKind::VideoOnlyTs:
        case ClipKind::SoundTs:
        case ClipKind::VideoOnlyTsAtHour:
        case ClipKind::SoundTsAtHour:
            // At 25 frames per second, "-g 25" puts a key frame on every second, where a
            // one-second segment can be cut. A list size of 0 keeps all segments in the playlist.
            args.insert(args.end(), {"-f", "hls", "-hls_time", "1", "-hls_list_size", "0",
                                     "-hls_segment_filename", dir + "/seg%d.ts", list});
            break;
        case ClipKind::FragmentedMp4:
            args.insert(args.end(),
                        {"-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_type",
                         "fmp4", "-hls_fmp4_init_filename", "init.mp4", "-hls_segment_filename",
                         dir + "/seg%d.m4s", list});
            clip.init = "init.mp4";
            break;
        case ClipKind::AdtsSound:
            args.insert(args.end(),
                        {"-f", "segment", "-segment_time", "1", "-segment_format", "adts",
                         "-segment_list", list, "-segment_list_type", "m3u8", dir + "/snd%d.aac"});
            break;
    }
    if (!runFfmpeg(args)) std::abort();
    std::ifstream in(list);
    std::string line;
    double length = 0;
    while (std::getline(in, line)) {
        // The tag is 8 characters long, so the number starts at offset 8 and strtod stops at the
        // comma: "#EXTINF:1.0," gives 1. The length is kept for the name line that follows.
        if (line.rfind("#EXTINF:", 0) == 0) {
            length = std::strtod(line.c_str() + 8, nullptr);
        } else if (!line.empty() && line[0] != '#') {
            std::size_t slash = line.rfind('/');
            clip.segments.emplace_back(length,
                                       slash == std::string::npos ? line : line.substr(slash + 1));
        }
    }
    return clip;
}

}  // namespace

double SegmentedClip::seconds() const {
    double total = 0;
    for (const auto& [length, name] : segments) total += length;
    return total;
}

const SegmentedClip& segmentedClip(ClipKind kind) {
    static std::mutex lock;
    // Never deleted, and a map does not move its entries on insertion, so references handed out
    // stay valid until the process ends.
    static auto* made = new std::map<ClipKind, SegmentedClip>;
    // Removed with everything in it when the test process ends.
    static TempDir dirs;
    // Held while ffmpeg runs, so a second caller waits for the finished clip instead of making
    // another.
    std::lock_guard guard(lock);
    auto it = made->find(kind);
    if (it == made->end()) {
        std::string dir = dirs / std::to_string(static_cast<int>(kind));
        dirs.write(std::to_string(static_cast<int>(kind)) + "/.made", "");
        it = made->emplace(kind, make(kind, dir)).first;
    }
    return it->second;
}

std::string mediaPlaylist(const SegmentedClip& clip, const std::string& prefix,
                          const std::string& keyLine, bool live) {
    std::ostringstream out;
    out << "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    // The key line comes after the map line, so under HLS rules it covers the segments but not the
    // init segment.
    if (!clip.init.empty()) out << "#EXT-X-MAP:URI=\"" << prefix << clip.init << "\"\n";
    if (!keyLine.empty()) out << keyLine << "\n";
    for (const auto& [length, name] : clip.segments)
        out << "#EXTINF:" << length << ",\n" << prefix << name << "\n";
    if (!live) out << "#EXT-X-ENDLIST\n";
    return out.str();
}

// `key` and `iv` must each hold 16 bytes, since OpenSSL gets bare pointers. Padding adds 1 to 16
// bytes: 15 plain bytes give 16, and 16 give 32.
std::string encryptAes128(const std::string& plain, const std::string& key, const std::string& iv) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::string out(plain.size() + 32, '\0');
    int head = 0, tail = 0;
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_EncryptUpdate(context, to, &head, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    // The padded last block goes behind the `head` bytes already written, and the resize below
    // drops the spare room.
    EVP_EncryptFinal_ex(context, to + head, &tail);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<std::size_t>(head + tail));
    return out;
}

}  // namespace md::test
