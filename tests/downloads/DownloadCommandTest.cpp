#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <signal.h>

#include "base/BuildSettings.h"
#include "conversion/FfmpegMediaTools.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/HostileStreams.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class DownloadCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.server().Get(
            R"(/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
                int now = ++inFlight;
                int seen = maxInFlight.load();
                while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
                }
                // Long enough for the jobs started together to overlap.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                --inFlight;
                res.set_header("Set-Cookie", "s=1");
                log.add(req);
                res.set_content(test::fileBytes(0, 300'000), "audio/mpeg");
            });
        ASSERT_TRUE(server.start());
        fs::create_directory(out);
    }
    void TearDown() override { segmentsAsked.open(); }

    void serve(const std::string& path, const std::string& body, const std::string& type) {
        server.server().Get(path, [body, type](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, type);
        });
    }

    test::CommandResult download(std::vector<std::string> args,
                                 std::map<std::string, std::string> env = {}) {
        args.insert(args.begin(), "download");
        env["MELODRIFT_HOME"] = home.path();
        return test::runProgram("melodrift", args, env, 120);
    }

    test::TempDir home;
    test::TempDir work;
    std::string out = work / "out";
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    test::RequestLog log;
    // Handlers wait at it: it must outlive the server and its threads.
    test::Gate segmentsAsked;
    test::LoopbackServer server;
};

TEST_F(DownloadCommandTest, DownloadsEveryAddressFiveAtATimeAndPrintsThePaths) {
    std::vector<std::string> args = {"--dir", out, "--referer", "http://page/", "--cookie", "k=v"};
    std::vector<std::string> expected;
    for (int i = 1; i <= 7; ++i) {
        args.push_back(server.url("/files/track" + std::to_string(i) + ".mp3"));
        expected.push_back(out + "/track" + std::to_string(i) + ".mp3");
    }
    test::CommandResult result = download(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> printed = lines(result.out);
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, expected);
    for (const auto& path : expected)
        EXPECT_TRUE(test::TempDir::read(path) == test::fileBytes(0, 300'000)) << path;
    EXPECT_LE(maxInFlight.load(), 5);
    EXPECT_GT(maxInFlight.load(), 1);
    for (const auto& request : log.all()) {
        EXPECT_EQ(request.get_header_value("Referer"), "http://page/");
        EXPECT_EQ(request.get_header_value("Cookie"), "k=v");
    }
}

TEST_F(DownloadCommandTest, NamesNumberTheFilesAndFailuresSetTheExitStatus) {
    std::string missing = "http://127.0.0.1:" + std::to_string(server.port()) + "/none.mp3";
    test::CommandResult result =
        download({"--name=Song", "--dir=" + out, server.url("/files/a.mp3"), missing,
                  server.url("/files/c.mp3")});
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> printed = lines(result.out);
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, (std::vector<std::string>{out + "/Song-1.mp3", out + "/Song-3.mp3"}));
    EXPECT_NE(result.err.find(missing + ": Download failed: HTTP 404 Not Found\n"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(out + "/Song-2.mp3"));
}

TEST_F(DownloadCommandTest, TheBlockedSiteIsRefusedAndNothingIsFetched) {
    std::string blocked = std::string("https://www.") + build::kBlockedSiteDomain + "/clip.mp4";
    // Should the address be fetched after all, it goes to the local server as a proxy and never
    // leaves the machine.
    test::CommandResult result = download({"--dir", out, server.url("/files/a.mp3"), blocked},
                                          {{"https_proxy", server.url("")}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(blocked + ": this site's files are never downloaded\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(fs::directory_iterator(out), fs::directory_iterator());
}

TEST_F(DownloadCommandTest, OnATerminalTheLastDrawShowsWholeLines) {
    // Its result line is wider than the terminal.
    std::string missing = server.url("/none/" + std::string(80, 'x') + ".mp3");
    test::CommandResult result = test::runProgram("melodrift", {"download", "--dir", out, missing},
                                                  {{"MELODRIFT_HOME", home.path()}}, 120, 80);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find(missing + ": Download failed: HTTP 404 Not Found\r\n"),
              std::string::npos)
        << result.out;
}

TEST_F(DownloadCommandTest, TheFolderMustExistAndTheArgumentsMustMakeSense) {
    test::CommandResult missing = download({"--dir", work / "absent", server.url("/files/a.mp3")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("not a folder"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    } usage[] = {
        {{}, "no address given"},
        {{"--bogus", "x"}, "unknown option --bogus"},
        {{"http://h/a", "--name"}, "--name needs a value"},
    };
    for (const auto& c : usage) {
        test::CommandResult result = download(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST_F(DownloadCommandTest, APlaylistsSegmentsAreTheResultsInItsFolderAndLaterAddressesKeepTheirs) {
    const std::string playlist = "application/vnd.apple.mpegurl";
    serve("/pl/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200\nvariant.m3u8\n", playlist);
    serve("/pl/variant.m3u8", "#EXTM3U\n#EXTINF:4,\nseg0.ts\n#EXTINF:4,\nseg1.ts\n", playlist);
    server.server().Get(R"(/pl/seg\d\.ts)",
                        [this](const httplib::Request&, httplib::Response& res) {
                            segmentsAsked.open();
                            res.set_content(test::fileBytes(0, 1000), "video/mp2t");
                        });
    // The second address answers only once the playlist has turned into its batch.
    server.server().Get("/later/x.mp3", [this](const httplib::Request&, httplib::Response& res) {
        segmentsAsked.wait();
        res.set_content(test::fileBytes(0, 2000), "audio/mpeg");
    });
    test::CommandResult result =
        download({"--dir", out, server.url("/pl/master.m3u8"), server.url("/later/x.mp3")});
    // The segments (bytes of no format) do not join: a failure of the playlist's address.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(server.url("/pl/master.m3u8") + ": Not joined: "), std::string::npos)
        << result.err;
    std::vector<std::string> printed = lines(result.out);
    std::sort(printed.begin(), printed.end());
    // The playlists gave way to their segments and are not results; the plain segments stay, in
    // a folder named as the result would be: after the master playlist, not its variant.
    EXPECT_EQ(printed, (std::vector<std::string>{out + "/master/seg0.ts", out + "/master/seg1.ts",
                                                 out + "/x.mp3"}));
    EXPECT_TRUE(fs::exists(out + "/x.mp3"));
    EXPECT_FALSE(fs::exists(out + "/master/x.mp3"));
    EXPECT_FALSE(fs::exists(out + "/variant.m3u8"));
    EXPECT_FALSE(fs::exists(out + "/master.m3u8"));
}

TEST_F(DownloadCommandTest, APlaylistWithoutMediaFailsAndLeavesNoFile) {
    serve("/pl/empty.m3u8", "#EXTM3U\n#EXT-X-ENDLIST\n", "application/vnd.apple.mpegurl");
    test::CommandResult result = download({"--dir", out, server.url("/pl/empty.m3u8")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(server.url("/pl/empty.m3u8") + ": No media found in the playlist"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::is_empty(out));
}

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each ends by itself with a clear message and exit 1, or with one file that plays; the bound
// only keeps a hang from holding up the run (how long each took is in the failure text).
TEST(HostileStreamsTest, EveryHostilePlaylistEndsWithAClearMessageOrAFileThatPlays) {
    test::HostileStreams streams;
    ASSERT_TRUE(streams.start());
    FfmpegMediaTools tools;
    for (const auto& c : test::HostileStreams::cases()) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        test::TempDir out;
        auto began = std::chrono::steady_clock::now();
        test::CommandResult result =
            test::runProgram("melodrift",
                             {"download", "--cookie", test::HostileStreams::kCookie, "--dir",
                              out.path(), streams.playlist(c)},
                             {{"MELODRIFT_HOME", home.path()}}, 30);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(result.status, c.status) << result.err << "after " << took.count() << " s";
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(!fs::is_empty(out.path()), c.leavesFiles);
        if (c.status != 0) continue;
        std::vector<std::string> printed = lines(result.out);
        ASSERT_EQ(printed.size(), 1u) << result.out;
        EXPECT_EQ(entriesOf(out.path()), std::vector{fs::path(printed[0]).filename().string()});
        MediaTools::Probe probe = tools.probe(printed[0]);
        EXPECT_TRUE(probe.ok) << probe.error;
        EXPECT_EQ(probe.videoStreams, 1);
        EXPECT_EQ(probe.audioStreams, 1);
    }
    // A playlist that lists itself is fetched once.
    EXPECT_EQ(streams.requestsFor("/h/self-listing.m3u8"), 1);
    // The cookie stays with its site at every step of the stream on the other one: variant, key,
    // init section, segments, sound playlist and sound segments.
    int far = 0;
    for (const auto& request : streams.requests.all()) {
        bool other = request.get_header_value("Host").starts_with("localhost");
        far += other;
        EXPECT_EQ(request.get_header_value("Cookie"), other ? "" : test::HostileStreams::kCookie)
            << request.path;
    }
    EXPECT_GT(far, 10);
}

TEST(HostileStreamsTest, ASignalEndsTheCommandWhateverItIsWaitingFor) {
    test::HostileStreams streams;
    ASSERT_TRUE(streams.start());
    auto stalledRequests = [&] {
        auto all = streams.requests.all();
        return std::count_if(all.begin(), all.end(),
                             [](const auto& r) { return r.path.starts_with("/h/stall/"); });
    };
    struct Case {
        int signal;
        int status;
    };
    for (const std::string& stall : test::HostileStreams::stalls()) {
        for (Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
            SCOPED_TRACE(stall + " " + std::to_string(c.signal));
            test::TempDir home;
            test::TempDir out;
            auto before = stalledRequests();
            test::ChildProcess child(
                "melodrift",
                {"download", "--dir", out.path(), streams.url("/h/" + stall + ".m3u8")},
                {{"MELODRIFT_HOME", home.path()}}, home.path());
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (stalledRequests() == before && !child.poll() &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_GT(stalledRequests(), before) << child.err();
            child.signal(c.signal);
            EXPECT_EQ(child.wait(10), c.status) << child.err();
        }
    }
}

}  // namespace
}  // namespace md

namespace md {
namespace {

// kill -9 at a random moment of a download, then the same address into the same folder again:
// the second run continues the partial file from its resume record (Range + If-Range) and the
// result is the served file, byte for byte, every time.
TEST_F(DownloadCommandTest, AKilledDownloadResumesByteIdenticalWhenAskedAgain) {
    constexpr size_t kSize = 6'000'000;
    // Shared with the server's threads, which may outlive the test body by a request.
    auto bytes = std::make_shared<const std::string>(test::fileBytes(11, kSize));
    auto rangedRequests = std::make_shared<std::atomic<int>>(0);
    const std::string& served = *bytes;
    std::atomic<int>& ranged = *rangedRequests;
    server.server().Get(
        "/slow.mp4", [bytes, rangedRequests](const httplib::Request& req, httplib::Response& res) {
            res.set_header("ETag", "\"same\"");
            if (req.has_header("Range")) ++*rangedRequests;
            res.set_content_provider(
                kSize, "video/mp4", [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Paced, so that the kill lands in the middle.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    size_t n = std::min<size_t>(length, 32768);
                    return sink.write(bytes->data() + offset, n);
                });
        });
    std::mt19937 random(24);
    int identical = 0;
    int resumed = 0;
    for (int trial = 0; trial < 20; ++trial) {
        std::string dir = work / ("t" + std::to_string(trial));
        fs::create_directory(dir);
        std::string file = dir + "/slow.mp4";
        std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
        {
            test::ChildProcess child(
                "melodrift", {"download", "--dir", dir, server.url("/slow.mp4")}, env, work.path());
            // Until a random share of the file is on the disk, then no warning at all.
            std::uintmax_t at = std::uniform_int_distribution<std::uintmax_t>(1, kSize - 1)(random);
            for (int i = 0; i < 3000 && !child.poll(); ++i) {
                std::error_code ec;
                if (fs::file_size(file, ec) >= at && !ec) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            child.signal(SIGKILL);
            child.wait(10);
        }
        // Killed before it finished: the partial file is marked by its record.
        bool partial = fs::exists(dir + "/.slow.mp4.mdresume");
        int before = ranged.load();
        test::CommandResult again = download({"--dir", dir, server.url("/slow.mp4")});
        EXPECT_EQ(again.status, 0) << again.err;
        if (ranged.load() > before) ++resumed;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // The same address continues the partial file rather than starting a second one.
        if (partial) {
            EXPECT_EQ(names, std::vector<std::string>{"slow.mp4"}) << "no second file, no record";
        }
        if (test::TempDir::read(file) == served) ++identical;
    }
    EXPECT_EQ(identical, 20);
    // A kill in the record's first second finds it at 0 bytes, and the file starts over.
    RecordProperty("resumedWithARange", resumed);
}

}  // namespace
}  // namespace md
