/*
 * Serves HLS playlists over loopback HTTP, most of them broken in one particular way, and lists
 * beside them the outcome expected of each. start() brings the server up and then fills a map from
 * path to body, which the request handler reads under the same mutex. Endless, oversized and
 * stalling paths are handled before that lookup, because their answers cannot be stored bodies.
 * Segments come from generated clips, stored plain, encrypted or renamed as a playlist needs.
 */
#include "tests/downloads/HostileStreams.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "tests/downloads/StreamFixtures.h"
#include "tests/support/TempDir.h"

namespace md::test {
namespace {

const std::string kKey = "0123456789abcdef";
// Also 16 bytes, so it passes as an AES-128 key and the failure comes only when a segment is
// decrypted.
const std::string kWrongKey = "0123456789abcdeX";
const std::string kIv = "fedcba9876543210";
// The bytes of kIv in hex ('f' is 66, 'e' is 65, and so on); the two must change together.
const std::string kIvText = "0x66656463626139383736353433323130";
const std::string kSpacedName = "180724_Allison VLOG-v3_0000";
// 5,368,709,120 bytes, more than 32 bits hold; the LL keeps the shift from overflowing an int.
constexpr long long kHugeLength = 5LL << 30;
constexpr std::size_t kChunk = 64 << 10;

// A media playlist over the clip's segments, each line `prefix` + name (or `replace` for the
// segment numbered `at`), lengths multiplied by `stretch`.
std::string listOf(const SegmentedClip& clip, const std::string& prefix,
                   const std::string& keyLine = "", double stretch = 1, std::size_t at = 0,
                   const std::string& replace = "") {
    std::ostringstream out;
    out << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    // The map line stands before the key line because a key applies to what follows it: the init
    // section is stored unencrypted even where the segments are encrypted.
    if (!clip.init.empty()) out << "#EXT-X-MAP:URI=\"" << prefix << clip.init << "\"\n";
    if (!keyLine.empty()) out << keyLine << "\n";
    for (std::size_t i = 0; i < clip.segments.size(); ++i) {
        const auto& [length, name] = clip.segments[i];
        // `at` counts from 0, and the replacement is written without the prefix. The replaced
        // entry keeps its original length.
        out << "#EXTINF:" << length * stretch << ",\n"
            << (!replace.empty() && i == at ? replace : prefix + name) << "\n";
    }
    out << "#EXT-X-ENDLIST\n";
    return out.str();
}

std::string aesKeyLine(const std::string& uri) {
    return "#EXT-X-KEY:METHOD=AES-128,URI=\"" + uri + "\",IV=" + kIvText;
}

bool tooLong(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start >
           std::chrono::seconds(HostileStreams::kEndlessSeconds);
}

// A body without a length that does not end (within the bounds), whatever range was asked for.
void endless(const httplib::Request& req, httplib::Response& res) {
    // The server library answers 206 to any request with a range, even with the whole body; a
    // server that ignores ranges answers 200.
    const_cast<httplib::Request&>(req).ranges.clear();
    // The start time and byte count live in the lambda, so each response has its own limits.
    res.set_chunked_content_provider(
        "video/mp2t", [start = std::chrono::steady_clock::now(), sent = 0LL](
                          std::size_t, httplib::DataSink& sink) mutable {
            static const std::string chunk(kChunk, 'x');
            // Whichever limit comes first ends the body properly with done(), so a client that
            // never gives up sees a complete response.
            if (sent >= HostileStreams::kEndlessLimit || tooLong(start)) {
                sink.done();
                return true;
            }
            sent += static_cast<long long>(chunk.size());
            return sink.write(chunk.data(), chunk.size());
        });
}

// Announces more than any segment may be, and sends it as slowly as the reader takes it.
void huge(httplib::Response& res) {
    res.set_content_provider(static_cast<std::size_t>(kHugeLength), "video/mp2t",
                             [start = std::chrono::steady_clock::now()](
                                 std::size_t, std::size_t length, httplib::DataSink& sink) {
                                 static const std::string chunk(kChunk, 'x');
                                 // Returning false breaks the response off, short of the length
                                 // announced.
                                 if (tooLong(start)) return false;
                                 return sink.write(chunk.data(), std::min(length, chunk.size()));
                             });
}

}  // namespace

// Each name here is also the name of a playlist, /h/NAME.m3u8, so a new case needs an entry in
// makePlaylists() too.
const std::vector<HostileStreams::Case>& HostileStreams::cases() {
    static const std::vector<Case> all = {
        {"sample-aes", 1, "This stream is encrypted in a way Melodrift cannot read.", false},
        {"bad-iv", 1, "This stream is encrypted in a way Melodrift cannot read.", false},
        {"ftp-key", 1, "This stream is encrypted in a way Melodrift cannot read.", false},
        {"no-media", 1, "No media found in the stream.", false},
        {"range-overflow", 1, "The stream's playlist names a byte range that cannot be.", false},
        {"range-huge", 1, "A segment of the stream is too large: noranges.ts", false},
        {"range-ignored", 1, "Not joined: the joined file does not play", true},
        {"wrong-key", 1, "Not joined: a segment could not be decrypted", false},
        {"unplayable", 1, "Not joined: the joined file", true},
        {"duration", 1, "Not joined: the joined file plays", true},
        {"map-playlist", 1, "The stream's init section is not media.", false},
        {"endless", 1, "A segment of the stream is too large: endless.ts", true},
        {"huge-length", 1, "A segment of the stream is too large: huge.ts", true},
        {"spaces", 0, "", true},
        {"self-listing", 0, "", true},
        {"cross-site", 0, "", true},
    };
    return all;
}

// Kept apart from cases() as these have no expected message: their playlists lead to a path under
// /h/stall/, where the handler waits.
const std::vector<std::string>& HostileStreams::stalls() {
    static const std::vector<std::string> all = {"stall-key", "stall-segment"};
    return all;
}

HostileStreams::HostileStreams() {
    server_.server().Get("/h/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        // Recorded before anything can block, so requestsFor() also counts requests still being
        // held.
        requests.add(req);
        if (req.path == "/h/endless.ts" || req.path == "/h/noranges.ts") return endless(req, res);
        if (req.path == "/h/huge.ts") return huge(res);
        // Waits before taking the mutex, so that a held request does not block the others. Nothing
        // is stored under /h/stall/, so the answer after the wait is 404.
        if (req.path.starts_with("/h/stall/")) stalled.wait();
        std::lock_guard lock(mutex_);
        auto it = files_.find(req.path);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second, "application/octet-stream");
    });
}

bool HostileStreams::start() {
    if (!server_.start()) return false;
    // Has to follow the server's start, because the cross-site playlist contains the port.
    makePlaylists();
    return true;
}

std::string HostileStreams::url(const std::string& path) const { return server_.url(path); }

// The same server under the host name localhost, which spares a second server.
std::string HostileStreams::otherSite(const std::string& path) const {
    return "http://localhost:" + std::to_string(server_.port()) + path;
}

// Compares whole paths, with spaces unescaped, and counts repeated requests separately.
int HostileStreams::requestsFor(const std::string& path) const {
    auto all = requests.all();
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
}

void HostileStreams::put(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(body);
}

void HostileStreams::makePlaylists() {
    const SegmentedClip& ts = segmentedClip(ClipKind::Ts);
    const SegmentedClip& fmp4 = segmentedClip(ClipKind::FragmentedMp4);
    const SegmentedClip& sound = segmentedClip(ClipKind::AdtsSound);
    auto bytes = [](const SegmentedClip& clip, const std::string& name) {
        return TempDir::read(clip.dir + "/" + name);
    };
    put("/h/key", kKey);
    put("/h/wrongkey", kWrongKey);
    SegmentedClip spaced = ts;
    for (std::size_t i = 0; i < ts.segments.size(); ++i) {
        const std::string& name = ts.segments[i].second;
        put("/h/clip/" + name, bytes(ts, name));
        // Every segment is encrypted on its own from the same IV, which is why aesKeyLine() states
        // the IV: without it a player would derive one from the segment's sequence number.
        put("/h/enc/" + name, encryptAes128(bytes(ts, name), kKey, kIv));
        spaced.segments[i].second = kSpacedName + std::to_string(i + 1) + ".ts";
        put("/h/sp/" + spaced.segments[i].second, bytes(ts, name));
    }
    // The other site: an encrypted fragmented MP4 variant and its separate sound, every name
    // with a space in it.
    auto far = [&](const SegmentedClip& clip, bool encrypt) {
        // The renamed copy is returned so that listOf() writes the very names stored here.
        SegmentedClip renamed = clip;
        if (!clip.init.empty()) {
            renamed.init = "part " + clip.init;
            put("/h/far/" + renamed.init, bytes(clip, clip.init));
        }
        for (auto& [length, name] : renamed.segments) {
            // Read before the rename, since `name` refers to the entry about to be overwritten.
            std::string plain = bytes(clip, name);
            name = "part " + name;
            put("/h/far/" + name, encrypt ? encryptAes128(plain, kKey, kIv) : plain);
        }
        return renamed;
    };
    put("/h/far/the key", kKey);
    // far() stores its files while the arguments are evaluated, before the outer put() locks the
    // mutex, so the nested calls do not deadlock.
    put("/h/far/video list.m3u8", listOf(far(fmp4, true), "", aesKeyLine("the key")));
    put("/h/far/sound list.m3u8", listOf(far(sound, false), ""));
    // Neither letter is 0x47, the sync byte of a transport stream, so no packet can be found.
    put("/h/junk/0.ts", std::string(5000, 'x'));
    put("/h/junk/1.ts", std::string(5000, 'y'));

    const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    const std::string tail = "#EXT-X-ENDLIST\n";
    put("/h/sample-aes.m3u8", listOf(ts, "clip/", "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"key\""));
    // One byte of IV where AES-128 needs sixteen.
    put("/h/bad-iv.m3u8", listOf(ts, "clip/", "#EXT-X-KEY:METHOD=AES-128,URI=\"key\",IV=0x12"));
    put("/h/ftp-key.m3u8",
        listOf(ts, "clip/", "#EXT-X-KEY:METHOD=AES-128,URI=\"ftp://127.0.0.1:9/key\""));
    put("/h/no-media.m3u8", head + "#EXTINF:2,\nnotes.txt\n" + tail);
    // Offset and length are both the largest signed 64-bit value, so their sum overflows. The
    // second range gives no offset and so continues from the end of the first, which cannot be
    // represented either.
    put("/h/range-overflow.m3u8",
        head + "#EXTINF:2,\n#EXT-X-BYTERANGE:9223372036854775807@9223372036854775807\nclip/" +
            ts.segments[0].second + "\n#EXTINF:2,\n#EXT-X-BYTERANGE:4\nclip/" +
            ts.segments[0].second + "\n" + tail);
    put("/h/range-huge.m3u8",
        head + "#EXTINF:2,\n#EXT-X-BYTERANGE:300000000@0\nnoranges.ts\n" + tail);
    // noranges.ts sends its filler from the start whatever the range, so a client that skips
    // nothing joins the wrong bytes.
    put("/h/range-ignored.m3u8",
        head + "#EXTINF:2,\n#EXT-X-BYTERANGE:1000@1500000000\nnoranges.ts\n" + tail);
    // The segments were encrypted with kKey, but the list points to the other key.
    put("/h/wrong-key.m3u8", listOf(ts, "enc/", aesKeyLine("wrongkey")));
    put("/h/unplayable.m3u8", head + "#EXTINF:2,\njunk/0.ts\n#EXTINF:2,\njunk/1.ts\n" + tail);
    // Each length is multiplied by 10, so a 2 second segment is listed as 20 and the joined file
    // plays far shorter than promised.
    put("/h/duration.m3u8", listOf(ts, "clip/", "", 10));
    for (const auto& [length, name] : fmp4.segments) put("/h/fmp4/" + name, bytes(fmp4, name));
    // A playlist standing where the init section belongs, naming a local file. The segments beside
    // it are real, so only the init section is at fault.
    put("/h/fmp4/inner.m3u8",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n");
    SegmentedClip mapped = fmp4;
    mapped.init = "inner.m3u8";
    put("/h/map-playlist.m3u8", listOf(mapped, "fmp4/"));
    // Index 1 replaces the second segment, so an ordinary one comes first.
    put("/h/endless.m3u8", listOf(ts, "clip/", "", 1, 1, "endless.ts"));
    put("/h/huge-length.m3u8", listOf(ts, "clip/", "", 1, 1, "huge.ts"));
    put("/h/spaces.m3u8", listOf(spaced, "sp/"));
    std::string self = head;
    for (const auto& [length, name] : ts.segments) {
        self += "#EXTINF:" + std::to_string(length) + ",\nclip/" + name + "\n";
        // True on the first pass only, which puts the playlist's own name once, right after the
        // first segment.
        if (self.find("self-listing.m3u8") == std::string::npos)
            self += "#EXTINF:1,\nself-listing.m3u8\n";
    }
    put("/h/self-listing.m3u8", self + tail);
    // A master playlist whose video and sound both lie on the other host; the group "a" ties them
    // together.
    put("/h/cross-site.m3u8",
        "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"main\",DEFAULT=YES,URI=\"" +
            otherSite("/h/far/sound list.m3u8") +
            "\"\n#EXT-X-STREAM-INF:BANDWIDTH=900000,AUDIO=\"a\"\n" +
            otherSite("/h/far/video list.m3u8") + "\n");
    // Here the key request is the one held; in the next playlist it is the first segment.
    put("/h/stall-key.m3u8", listOf(ts, "clip/", aesKeyLine("stall/key")));
    put("/h/stall-segment.m3u8", listOf(ts, "clip/", "", 1, 0, "stall/seg.ts"));
}

}  // namespace md::test
