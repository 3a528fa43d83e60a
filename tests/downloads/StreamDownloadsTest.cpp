#include "downloads/StreamDownloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "base/Hints.h"
#include "base/SettingsKeys.h"
#include "conversion/FfmpegMediaConverter.h"
#include "conversion/FfmpegMediaTools.h"
#include "downloads/DownloadFlow.h"
#include "downloads/DownloadFlowHost.h"
#include "downloads/StreamResolver.h"
#include "files/CurrentDirectory.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/downloads/StreamFixtures.h"
#include "tests/support/AiffFile.h"
#include "tests/support/MediaClip.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

namespace fs = std::filesystem;
using test::ClipKind;

struct QuietFlowHost final : DownloadFlowHost {};

const std::string kKey = "0123456789abcdef";
const std::string kIv = "fedcba9876543210";
const char* kIvText = "0x66656463626139383736353433323130";

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readBytes(const std::string& path) { return test::TempDir::read(path); }

// What the ffmpeg command says as it decodes the whole file: nothing for a sound one.
std::string decodeComplaints(const std::string& path) {
    std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "could not run ffmpeg";
    std::string said;
    char buffer[512];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) said.append(buffer, got);
    if (::pclose(pipe) != 0) said += "ffmpeg failed";
    return said;
}

// The segment lines of a clip, each name `prefix` + its own (or `rename` of it).
std::string segmentLines(const test::SegmentedClip& clip, const std::string& prefix,
                         const std::function<std::string(const std::string&)>& rename = {}) {
    std::string lines;
    for (const auto& [length, name] : clip.segments)
        lines += "#EXTINF:" + std::to_string(length) + ",\n" + prefix +
                 (rename ? rename(name) : name) + "\n";
    return lines;
}

// Serves whatever the test puts at a path, Range requests answered by the server library.
class StreamServer {
  public:
    StreamServer() {
        server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            requests.add(req);
            std::lock_guard lock(mutex_);
            auto it = files_.find(req.path);
            if (it == files_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
    }
    bool start() { return server_.start(); }
    std::string url(const std::string& path) const { return server_.url(path); }
    void put(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(body);
    }
    // Every segment of the clip under `prefix`, encrypted when a key is given.
    void putClip(const test::SegmentedClip& clip, const std::string& prefix,
                 const std::string& key = "") {
        if (!clip.init.empty()) put(prefix + clip.init, readBytes(clip.dir + "/" + clip.init));
        for (const auto& [length, name] : clip.segments) {
            std::string bytes = readBytes(clip.dir + "/" + name);
            put(prefix + name, key.empty() ? bytes : test::encryptAes128(bytes, key, kIv));
        }
    }
    int requestsFor(const std::string& path) const {
        auto all = requests.all();
        return static_cast<int>(
            std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }

    test::RequestLog requests;

  private:
    test::LoopbackServer server_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
};

class StreamDownloadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        flow.setResolver(&resolver);
        resolver.setStreams(&streams);
        flow.setJobStateObserver([this] { streams.jobsChanged(); });
    }

    // Downloads the address and waits until its stream has ended.
    StreamDownloads::Outcome download(const std::string& path,
                                      const std::optional<std::string>& name = std::nullopt) {
        outcomes.clear();
        flow.downloadURL(server.url(path), std::nullopt, std::nullopt, name);
        bool ended = loop.waitUntil(
            [&] {
                // The list refresh that starts queued segments runs on a timer.
                loop.advance(1);
                return !outcomes.empty() && !streams.busy();
            },
            60);
        EXPECT_TRUE(ended) << path;
        return outcomes.empty() ? StreamDownloads::Outcome{} : outcomes.back();
    }

    // Converts to AIFF with the engine and checks the tone.
    void expectTone(const std::string& path, double seconds = test::kClipSeconds) {
        FfmpegMediaConverter converter;
        std::string aif = docs / "check.aif";
        MediaConverter::Request request{
            path, aif, false, 1, true, fs::path(path).extension().string().substr(1), "aif"};
        ASSERT_EQ(converter.convert(request, nullptr, nullptr), 1) << converter.lastMessage();
        test::AiffFile music = test::AiffFile::read(aif);
        ASSERT_TRUE(music.valid);
        EXPECT_NEAR(music.seconds(), seconds, 0.2);
        EXPECT_NEAR(music.toneHz, test::kClipToneHz, 4);
        fs::remove(aif);
    }

    MediaTools::Probe probe(const std::string& path) { return tools.probe(path); }

    // The result a stream of these TS bytes should leave: the bytes copied into an MP4.
    std::string asMp4(const std::string& ts) {
        test::TempDir scratch;
        scratch.write("expected.ts", ts);
        MediaTools::Probe written;
        EXPECT_EQ(tools.remux({scratch / "expected.ts"}, scratch / "expected.mp4", written), "");
        return readBytes(scratch / "expected.mp4");
    }

    test::VirtualRunLoop loop;
    JsonSettingsStore settings;
    test::RecordingUI ui;
    Hints hints{settings, ui};
    CookieStore cookies{loop};
    HostTrust trust;
    test::TempDir docs;
    CurrentDirectory currentDir{docs.path()};
    StreamServer server;
    CurlUrlLoader loader{loop, cookies, trust};
    QuietFlowHost host;
    static constexpr const char* kTabIdentity = "TabIdentity/2.0";
    DownloadFlow flow{DownloadContext{loader, loop, loop, currentDir, kTabIdentity}, ui, settings,
                      hints, host};
    FfmpegMediaTools tools;
    std::vector<StreamDownloads::Outcome> outcomes;
    std::vector<StreamDownloads::Panel> panels;
    // Whether the streams still counted as busy as each told its end.
    std::vector<bool> busyWhenEnded;
    StreamDownloads streams{
        StreamDownloads::Ports{loop, loader, currentDir, settings, tools, kTabIdentity},
        StreamDownloads::Host{
            [this](DownloadBatch batch) { flow.batchDownload(std::move(batch)); }, [] {},
            [this](const StreamDownloads::Panel& panel) { panels.push_back(panel); },
            [this](const StreamDownloads::Outcome& outcome) {
                outcomes.push_back(outcome);
                busyWhenEnded.push_back(streams.busy());
            }}};
    StreamResolver resolver{
        loop, currentDir,
        StreamResolver::Host{[this](DownloadBatch batch) { flow.batchDownload(std::move(batch)); },
                             [] {},
                             [] { return std::nullopt; },
                             {}}};
};

TEST_F(StreamDownloadsTest, TsSegmentsJoinIntoOnePlayableFileAndTheFolderGoes) {
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    server.putClip(clip, "/v/");
    server.put("/v/clip.m3u8", test::mediaPlaylist(clip, ""));
    StreamDownloads::Outcome outcome = download("/v/clip.m3u8");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    EXPECT_EQ(outcome.path, docs / "clip.mp4");
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(entriesOf(docs.path()), (std::vector<std::string>{"clip.mp4"}));
    EXPECT_EQ(currentDir.get(), docs.path());
    MediaTools::Probe joined = probe(outcome.path);
    ASSERT_TRUE(joined.ok) << joined.error;
    EXPECT_EQ(joined.videoStreams, 1);
    EXPECT_EQ(joined.audioStreams, 1);
    EXPECT_NEAR(joined.durationMicroseconds / 1e6, clip.seconds(), 0.02 * clip.seconds());
    expectTone(outcome.path);
    // The join showed its panel and hid it again.
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(panels.front().text, "Joining clip.mp4. Please wait.");
    EXPECT_FALSE(panels.back().visible);
}

TEST_F(StreamDownloadsTest, TsThatNoMp4CanHoldIsKeptAsTsAndSaysSo) {
    // SMPTE 302M sound travels in TS only.
    test::TempDir made;
    ASSERT_TRUE(test::runFfmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:a",
         "s302m", "-strict", "-2", "-f", "mpegts", made / "pcm.ts"}));
    server.put("/p/pcm.ts", readBytes(made / "pcm.ts"));
    server.put("/p/pcm.m3u8",
               "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\npcm.ts\n#EXT-X-ENDLIST\n");
    StreamDownloads::Outcome outcome = download("/p/pcm.m3u8");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    EXPECT_EQ(outcome.path, docs / "pcm.ts");
    EXPECT_TRUE(outcome.message.starts_with("kept as TS: it could not be copied into an MP4: "))
        << outcome.message;
    EXPECT_EQ(entriesOf(docs.path()), (std::vector<std::string>{"pcm.ts"}));
}

TEST_F(StreamDownloadsTest, StreamsAsSitesMakeThemEndAsOneContinuousMp4) {
    const auto& ts = test::segmentedClip(ClipKind::Ts);
    const auto& fmp4 = test::segmentedClip(ClipKind::FragmentedMp4);
    const auto& shortPicture = test::segmentedClip(ClipKind::ShortPictureTs);
    const std::string head = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n";
    const std::string keyLine =
        std::string("#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k\",IV=") + kIvText;
    server.put("/keys/k", kKey);
    auto strip = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
    auto cmaf = [&](const std::string& name) { return strip(name) + ".cmfv"; };
    // Every part of an advert break restarts its clock; fMP4 parts bring their own init.
    for (const char* part : {"a/", "b/", "c/"}) {
        server.putClip(ts, std::string("/d/ts/") + part);
        server.putClip(fmp4, std::string("/d/mp4/") + part);
    }
    server.putClip(fmp4, "/d/enc/", kKey);
    server.put("/d/enc/" + fmp4.init,
               test::encryptAes128(readBytes(fmp4.dir + "/" + fmp4.init), kKey, kIv));
    server.put("/d/cmaf/init.cmfi", readBytes(fmp4.dir + "/" + fmp4.init));
    for (const auto& [length, name] : fmp4.segments)
        server.put("/d/cmaf/" + cmaf(name), readBytes(fmp4.dir + "/" + name));
    for (const auto& [length, name] : ts.segments)
        server.put("/d/bare/" + strip(name), readBytes(ts.dir + "/" + name));
    server.putClip(shortPicture, "/d/short/");
    auto mapLine = [](const std::string& uri) { return "#EXT-X-MAP:URI=\"" + uri + "\"\n"; };
    struct Case {
        const char* what;
        std::string playlist;
        double picture;  // seconds
        double sound;
    } cases[] = {
        {"two discontinuities, TS",
         head + segmentLines(ts, "ts/a/") + "#EXT-X-DISCONTINUITY\n" + segmentLines(ts, "ts/b/") +
             "#EXT-X-DISCONTINUITY\n" + segmentLines(ts, "ts/c/"),
         3 * ts.seconds(), 3 * test::kClipSeconds},
        {"two discontinuities, fMP4 with an init section each",
         head + mapLine("mp4/a/" + fmp4.init) + segmentLines(fmp4, "mp4/a/") +
             "#EXT-X-DISCONTINUITY\n" + mapLine("mp4/b/" + fmp4.init) +
             segmentLines(fmp4, "mp4/b/") + "#EXT-X-DISCONTINUITY\n" +
             mapLine("mp4/c/" + fmp4.init) + segmentLines(fmp4, "mp4/c/"),
         3 * fmp4.seconds(), 3 * test::kClipSeconds},
        {"an encrypted init section",
         head + keyLine + "\n" + mapLine("enc/" + fmp4.init) + segmentLines(fmp4, "enc/"),
         fmp4.seconds(), test::kClipSeconds},
        {"CMAF names", head + mapLine("cmaf/init.cmfi") + segmentLines(fmp4, "cmaf/", cmaf),
         fmp4.seconds(), test::kClipSeconds},
        {"names without an extension", head + segmentLines(ts, "bare/", strip), ts.seconds(),
         test::kClipSeconds},
        {"sound that outlasts the picture", head + segmentLines(shortPicture, "short/"),
         test::kShortPictureSeconds, test::kClipSeconds},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = "/d/list" + std::to_string(++n) + ".m3u8";
        server.put(path, c.playlist + "#EXT-X-ENDLIST\n");
        StreamDownloads::Outcome outcome = download(path);
        ASSERT_TRUE(outcome.joined) << outcome.message;
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(fs::path(outcome.path).extension(), ".mp4");
        EXPECT_EQ(entriesOf(docs.path()),
                  (std::vector<std::string>{fs::path(outcome.path).filename()}));
        MediaTools::Probe result = probe(outcome.path);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.videoStreams, 1);
        EXPECT_EQ(result.audioStreams, 1);
        EXPECT_NEAR(result.startMicroseconds / 1e6, 0, 0.05);
        EXPECT_NEAR(result.videoMicroseconds / 1e6, c.picture, 0.02 * c.picture);
        EXPECT_EQ(decodeComplaints(outcome.path), "");
        expectTone(outcome.path, c.sound);
        fs::remove(outcome.path);
    }
}

TEST_F(StreamDownloadsTest, KeepStreamSegmentsLeavesTheSegmentFolderUntouched) {
    settings.setBool(keys::kKeepStreamSegments, true);
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    server.putClip(clip, "/v/");
    server.put("/v/clip.m3u8", test::mediaPlaylist(clip, ""));
    StreamDownloads::Outcome outcome = download("/v/clip.m3u8");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    EXPECT_EQ(entriesOf(docs.path()), (std::vector<std::string>{"clip", "clip.mp4"}));
    std::vector<std::string> segments;
    for (const auto& [length, name] : clip.segments) {
        segments.push_back(name);
        EXPECT_EQ(readBytes(docs / ("clip/" + name)), readBytes(clip.dir + "/" + name));
    }
    std::sort(segments.begin(), segments.end());
    EXPECT_EQ(entriesOf(docs / "clip"), segments);
}

TEST_F(StreamDownloadsTest, FragmentedMp4StartsWithItsInitSegmentFetchedOnce) {
    const auto& clip = test::segmentedClip(ClipKind::FragmentedMp4);
    server.putClip(clip, "/f/");
    server.put("/f/movie.m3u8", test::mediaPlaylist(clip, ""));
    StreamDownloads::Outcome outcome = download("/f/movie.m3u8");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    EXPECT_EQ(outcome.path, docs / "movie.mp4");
    EXPECT_EQ(server.requestsFor("/f/init.mp4"), 1);
    MediaTools::Probe joined = probe(outcome.path);
    ASSERT_TRUE(joined.ok) << joined.error;
    EXPECT_EQ(joined.videoStreams, 1);
    EXPECT_EQ(joined.audioStreams, 1);
    expectTone(outcome.path);
}

TEST_F(StreamDownloadsTest, ByteRangeSegmentsAreFetchedOneRangeEach) {
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    std::string whole;
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    std::vector<std::string> ranges;
    for (const auto& [length, name] : clip.segments) {
        std::string bytes = readBytes(clip.dir + "/" + name);
        ranges.push_back("bytes=" + std::to_string(whole.size()) + "-" +
                         std::to_string(whole.size() + bytes.size() - 1));
        playlist += "#EXTINF:" + std::to_string(length) +
                    ",\n#EXT-X-BYTERANGE:" + std::to_string(bytes.size()) +
                    (whole.empty() ? "@0" : "") + "\nall.ts\n";
        whole += bytes;
    }
    server.put("/r/all.ts", whole);
    server.put("/r/ranged.m3u8", playlist + "#EXT-X-ENDLIST\n");
    StreamDownloads::Outcome outcome = download("/r/ranged.m3u8");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    std::vector<std::string> asked;
    for (const auto& request : server.requests.all())
        if (request.path == "/r/all.ts") asked.push_back(request.get_header_value("Range"));
    EXPECT_EQ(asked, ranges);
    EXPECT_EQ(readBytes(outcome.path), asMp4(whole));
}

TEST_F(StreamDownloadsTest, Aes128SegmentsAreDecryptedWithAKeyFetchedOnce) {
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    server.putClip(clip, "/e/", kKey);
    server.put("/keys/k1", kKey);
    server.put(
        "/e/locked.m3u8",
        test::mediaPlaylist(
            clip, "", std::string("#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k1\",IV=") + kIvText));
    StreamDownloads::Outcome outcome = download("/e/locked.m3u8");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    EXPECT_EQ(server.requestsFor("/keys/k1"), 1);
    auto all = server.requests.all();
    auto keyRequest =
        std::find_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/keys/k1"; });
    ASSERT_NE(keyRequest, all.end());
    EXPECT_EQ(keyRequest->get_header_value("Referer"), server.url("/e/locked.m3u8"));
    // The playlist, its key and its segments all went out as the tab presents itself.
    for (const auto& request : all)
        EXPECT_EQ(request.get_header_value("User-Agent"), kTabIdentity) << request.path;
    std::string plain;
    for (const auto& [length, name] : clip.segments) plain += readBytes(clip.dir + "/" + name);
    EXPECT_EQ(readBytes(outcome.path), asMp4(plain));
    expectTone(outcome.path);
}

TEST_F(StreamDownloadsTest, UnreadableEncryptionFailsBeforeAnySegmentIsFetched) {
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    server.putClip(clip, "/e/", kKey);
    struct Case {
        const char* name;
        std::string keyLine;
    };
    for (const Case& c : {Case{"key404", "#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/none\""},
                          Case{"sample", "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"/keys/k1\""},
                          Case{"ftpkey", "#EXT-X-KEY:METHOD=AES-128,URI=\"ftp://127.0.0.1/k\""}}) {
        server.put(std::string("/e/") + c.name + ".m3u8", test::mediaPlaylist(clip, "", c.keyLine));
        StreamDownloads::Outcome outcome = download(std::string("/e/") + c.name + ".m3u8");
        EXPECT_FALSE(outcome.joined) << c.name;
        EXPECT_EQ(outcome.message, StreamDownloads::kUnreadableEncryption) << c.name;
    }
    EXPECT_EQ(server.requestsFor("/e/" + clip.segments.front().second), 0);
    EXPECT_TRUE(entriesOf(docs.path()).empty());
}

TEST_F(StreamDownloadsTest, AFailedSegmentLeavesTheFolderAndNamesTheGap) {
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    server.putClip(clip, "/g/");
    // The second segment is not there.
    const std::string& lost = clip.segments[1].second;
    std::string playlist = test::mediaPlaylist(clip, "");
    playlist.replace(playlist.find(lost), lost.size(), "lost-" + lost);
    server.put("/g/gap.m3u8", playlist);
    StreamDownloads::Outcome outcome = download("/g/gap.m3u8");
    EXPECT_FALSE(outcome.joined);
    EXPECT_EQ(outcome.missing, (std::vector<std::string>{"lost-" + lost}));
    EXPECT_EQ(outcome.message, "Not joined: segments are missing: lost-" + lost);
    EXPECT_EQ(entriesOf(docs.path()), (std::vector<std::string>{"gap"}));
    EXPECT_EQ(entriesOf(docs / "gap").size(), clip.segments.size() - 1);
}

TEST_F(StreamDownloadsTest, SeparateSoundIsJoinedAndPutTogetherWithThePicture) {
    const auto& picture = test::segmentedClip(ClipKind::VideoOnlyTs);
    const auto& sound = test::segmentedClip(ClipKind::AdtsSound);
    server.putClip(picture, "/m/video/");
    server.putClip(sound, "/m/audio/");
    server.put("/m/video/index.m3u8", test::mediaPlaylist(picture, ""));
    server.put("/m/audio/index.m3u8", test::mediaPlaylist(sound, ""));
    server.put("/m/low/index.m3u8", test::mediaPlaylist(picture, ""));
    server.put(
        "/m/master.m3u8",
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"snd\",NAME=\"other\",URI=\"nowhere/index.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"snd\",NAME=\"main\",DEFAULT=YES,"
        "URI=\"audio/index.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=100000\nlow/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,AUDIO=\"snd\"\nvideo/index.m3u8\n");
    StreamDownloads::Outcome outcome = download("/m/master.m3u8");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    EXPECT_EQ(outcome.path, docs / "master.mp4");
    EXPECT_EQ(entriesOf(docs.path()), (std::vector<std::string>{"master.mp4"}));
    EXPECT_EQ(server.requestsFor("/m/low/index.m3u8"), 0);
    MediaTools::Probe both = probe(outcome.path);
    ASSERT_TRUE(both.ok) << both.error;
    EXPECT_EQ(both.videoStreams, 1);
    EXPECT_EQ(both.audioStreams, 1);
    expectTone(outcome.path);
}

TEST_F(StreamDownloadsTest, SeparateSoundStartsAtZeroInStepWithThePictureWhateverItsClock) {
    struct Case {
        const char* what;
        ClipKind picture;
        ClipKind sound;
    };
    for (const Case& c :
         {Case{"clock at 0", ClipKind::VideoOnlyTs, ClipKind::SoundTs},
          Case{"broadcast clock", ClipKind::VideoOnlyTsAtHour, ClipKind::SoundTsAtHour},
          Case{"sound without a clock", ClipKind::VideoOnlyTsAtHour, ClipKind::AdtsSound}}) {
        SCOPED_TRACE(c.what);
        const auto& picture = test::segmentedClip(c.picture);
        const auto& sound = test::segmentedClip(c.sound);
        std::string root = "/clock" + std::to_string(static_cast<int>(c.picture)) + "-" +
                           std::to_string(static_cast<int>(c.sound)) + "/";
        server.putClip(picture, root + "video/");
        server.putClip(sound, root + "audio/");
        server.put(root + "video/index.m3u8", test::mediaPlaylist(picture, ""));
        server.put(root + "audio/index.m3u8", test::mediaPlaylist(sound, ""));
        server.put(root + "master.m3u8",
                   "#EXTM3U\n"
                   "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"main\",DEFAULT=YES,"
                   "URI=\"audio/index.m3u8\"\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=900000,AUDIO=\"a\"\nvideo/index.m3u8\n");
        StreamDownloads::Outcome outcome = download(root + "master.m3u8");
        ASSERT_TRUE(outcome.joined) << outcome.message;
        MediaTools::Probe both = probe(outcome.path);
        ASSERT_TRUE(both.ok) << both.error;
        EXPECT_NEAR(both.startMicroseconds / 1e6, 0, 0.05);
        EXPECT_NEAR(both.durationMicroseconds / 1e6, picture.seconds(), 0.02 * picture.seconds());
        expectTone(outcome.path);
        fs::remove(outcome.path);
    }
}

TEST_F(StreamDownloadsTest, AFailingVariantFallsBackToTheNextBestOnce) {
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    server.putClip(clip, "/b/mid/");
    server.put("/b/mid/index.m3u8", test::mediaPlaylist(clip, ""));
    server.put("/b/master.m3u8",
               "#EXTM3U\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=300000\nlow/index.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=900000\nhigh/index.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=600000\nmid/index.m3u8\n");
    StreamDownloads::Outcome outcome = download("/b/master.m3u8");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    EXPECT_EQ(server.requestsFor("/b/high/index.m3u8"), 1);
    EXPECT_EQ(server.requestsFor("/b/low/index.m3u8"), 0);
    EXPECT_EQ(outcome.path, docs / "master.mp4");
    // A name given names the result, not the variant's.
    fs::remove(outcome.path);
    outcome = download("/b/master.m3u8", "Concert");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    EXPECT_EQ(outcome.path, docs / "Concert.mp4");

    // When the next best fails too, that is the end of it.
    server.put("/b/mid/index.m3u8", "");
    outcome = download("/b/master.m3u8");
    EXPECT_FALSE(outcome.joined);
    EXPECT_EQ(server.requestsFor("/b/low/index.m3u8"), 0);
}

TEST_F(StreamDownloadsTest, ALiveStreamIsSavedAsItStandsAndSaysSo) {
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    server.putClip(clip, "/l/");
    server.put("/l/live.m3u8", test::mediaPlaylist(clip, "", "", true));
    StreamDownloads::Outcome outcome = download("/l/live.m3u8");
    ASSERT_TRUE(outcome.joined);
    EXPECT_EQ(outcome.message, "live stream: saved the " + std::to_string(clip.segments.size()) +
                                   " segments available");
    EXPECT_EQ(server.requestsFor("/l/live.m3u8"), 1);
}

TEST_F(StreamDownloadsTest, SoundOnlySegmentsJoinIntoASoundFile) {
    const auto& clip = test::segmentedClip(ClipKind::AdtsSound);
    server.putClip(clip, "/a/");
    server.put("/a/radio.m3u8", test::mediaPlaylist(clip, ""));
    StreamDownloads::Outcome outcome = download("/a/radio.m3u8");
    ASSERT_TRUE(outcome.joined) << outcome.message;
    EXPECT_EQ(outcome.path, docs / "radio.aac");
    MediaTools::Probe joined = probe(outcome.path);
    ASSERT_TRUE(joined.ok) << joined.error;
    EXPECT_EQ(joined.videoStreams, 0);
    EXPECT_EQ(joined.audioStreams, 1);
    expectTone(outcome.path);
}

TEST_F(StreamDownloadsTest, AStreamThatFailsAtOnceIsOverWhenItSaysSo) {
    // Whoever waits for the streams looks once, when told of the end: they must not be busy then.
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    struct Case {
        const char* name;
        std::string playlist;
    } cases[] = {
        {"sample", test::mediaPlaylist(clip, "", "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"")},
        {"badiv", test::mediaPlaylist(clip, "", "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x1")},
        {"nomedia", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nnotes.txt\n"},
    };
    for (const Case& c : cases) {
        busyWhenEnded.clear();
        server.put(std::string("/now/") + c.name + ".m3u8", c.playlist);
        StreamDownloads::Outcome outcome = download(std::string("/now/") + c.name + ".m3u8");
        EXPECT_FALSE(outcome.joined) << c.name;
        EXPECT_EQ(busyWhenEnded, std::vector<bool>{false}) << c.name;
    }
}

TEST_F(StreamDownloadsTest, EncryptedSegmentsThatDidNotJoinAreNeverPresentedAsMedia) {
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    server.putClip(clip, "/w/", kKey);
    server.put("/w/wrong", "0000000000000000");
    server.put("/w/locked.m3u8",
               test::mediaPlaylist(
                   clip, "", std::string("#EXT-X-KEY:METHOD=AES-128,URI=\"wrong\",IV=") + kIvText));
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        settings.setBool(keys::kKeepStreamSegments, keep);
        StreamDownloads::Outcome outcome = download("/w/locked.m3u8");
        EXPECT_FALSE(outcome.joined);
        EXPECT_TRUE(outcome.segments.empty());
        if (keep) {
            EXPECT_EQ(outcome.message,
                      "Not joined: a segment could not be decrypted; the segments kept in " +
                          (docs / "locked") + " are encrypted");
            EXPECT_EQ(entriesOf(docs / "locked").size(), clip.segments.size());
        } else {
            EXPECT_EQ(outcome.message, "Not joined: a segment could not be decrypted");
            EXPECT_TRUE(entriesOf(docs.path()).empty());
        }
    }
}

TEST_F(StreamDownloadsTest, AServerThatIgnoresRangesIsReadBySkippingToEachRange) {
    const auto& clip = test::segmentedClip(ClipKind::Ts);
    std::string whole;
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (const auto& [length, name] : clip.segments) {
        std::string bytes = readBytes(clip.dir + "/" + name);
        playlist += "#EXTINF:" + std::to_string(length) +
                    ",\n#EXT-X-BYTERANGE:" + std::to_string(bytes.size()) +
                    (whole.empty() ? "@0" : "") + "\nwhole.ts\n";
        whole += bytes;
    }
    // Sent in small pieces without a length, so that ranges start and end inside pieces.
    test::LoopbackServer plain;
    plain.server().Get("/s/whole.ts", [&](const httplib::Request& req, httplib::Response& res) {
        // The server library answers 206 to a request with a range whatever it sends; a server
        // that ignores ranges answers 200.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.set_chunked_content_provider(
            "video/mp2t", [&whole](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= whole.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(whole.data() + offset,
                                  std::min<std::size_t>(1000, whole.size() - offset));
            });
    });
    plain.server().Get("/s/skip.m3u8", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(playlist + "#EXT-X-ENDLIST\n", "application/vnd.apple.mpegurl");
    });
    ASSERT_TRUE(plain.start());
    outcomes.clear();
    flow.downloadURL(plain.url("/s/skip.m3u8"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(loop.waitUntil(
        [&] {
            loop.advance(1);
            return !outcomes.empty() && !streams.busy();
        },
        60));
    ASSERT_TRUE(outcomes.back().joined) << outcomes.back().message;
    EXPECT_EQ(readBytes(outcomes.back().path), asMp4(whole));
}

}  // namespace
}  // namespace md
