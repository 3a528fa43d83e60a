#include "downloads/StreamResolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "base/Hints.h"
#include "downloads/DownloadFlow.h"
#include "downloads/DownloadFlowHost.h"
#include "files/CurrentDirectory.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/PointerFixtures.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

namespace fs = std::filesystem;

struct QuietFlowHost final : DownloadFlowHost {};

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StreamResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto serve = [this](const std::string& path, std::string body, const std::string& type) {
            server.server().Get(path, [this, body, type](const httplib::Request& req,
                                                         httplib::Response& res) {
                requests.add(req);
                res.set_content(body, type);
            });
        };
        const std::string playlistType = "application/vnd.apple.mpegurl";
        serve("/hls/master.m3u8",
              "#EXTM3U\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=300000\nlow/index.m3u8\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=800000\nmid/index.m3u8\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=800000\nalt/index.m3u8\n",
              playlistType);
        serve("/hls/mid/index.m3u8",
              "#EXTM3U\n#EXTINF:10,\nseg0.ts\n#EXTINF:10,\nseg1.ts\n#EXTINF:10,\nseg2.ts\n",
              playlistType);
        for (int i = 0; i < 3; ++i)
            serve("/hls/mid/seg" + std::to_string(i) + ".ts", test::fileBytes(0, 1000 + i),
                  "video/mp2t");
        serve("/ref/movie.mov", test::referenceMovie("clip2.mov", 15000), "video/quicktime");
        serve("/ref/clip2.mov", test::fileBytes(0, 30000), "video/quicktime");
        serve("/late.qtl",
              std::string(250, ' ') + "application/x-quicktime-media-link <embed src=\"" +
                  "/ref/clip2.mov\" />\n",
              "application/x-quicktimeplayer");
        serve("/empty.qtl", "application/x-quicktime-media-link, and nothing it points to\n",
              "application/x-quicktimeplayer");
        ASSERT_TRUE(server.start());
        serve("/self.qtl",
              "application/x-quicktime-media-link <embed src=\"" + server.url("/self.qtl") +
                  "\" />\n",
              "application/x-quicktimeplayer");
        flow.setResolver(&resolver);
        flow.setJobObserver([this](const std::shared_ptr<FileDownload>& job) { jobs.push_back(job); });
    }

    // Every job the flow created has ended (restarts included).
    bool settle() {
        return loop.waitUntil(
            [&] {
                loop.runPending();
                return std::none_of(jobs.begin(), jobs.end(), [](const auto& job) {
                    return job->status() == FileDownload::kRunning ||
                           job->status() == FileDownload::kCreated;
                });
            },
            30);
    }

    int requestsFor(const std::string& path) {
        auto all = requests.all();
        return static_cast<int>(std::count_if(all.begin(), all.end(),
                                              [&](const auto& r) { return r.path == path; }));
    }

    test::VirtualRunLoop loop;
    JsonSettingsStore settings;
    test::RecordingUI ui;
    Hints hints{settings, ui};
    CookieStore cookies{loop};
    HostTrust trust;
    test::TempDir docs;
    CurrentDirectory currentDir{docs.path()};
    test::RequestLog requests;
    test::LoopbackServer server;
    CurlUrlLoader loader{loop, cookies, trust};
    QuietFlowHost host;
    DownloadFlow flow{DownloadContext{loader, loop, loop, currentDir}, ui, settings, hints, host};
    int folderChanges = 0;
    StreamResolver resolver{
        loop, currentDir,
        StreamResolver::Host{
            [this](const std::vector<std::string>& urls, const std::optional<std::string>& referer,
                   const std::optional<std::string>& cookie, const std::optional<std::string>& name) {
                flow.batchDownload(urls, referer, cookie, name);
            },
            [this] { ++folderChanges; }, [] { return std::nullopt; }}};
    std::vector<std::shared_ptr<FileDownload>> jobs;
};

TEST_F(StreamResolverTest, MasterPlaylistEndsAsAFolderOfTheBestVariantsSegments) {
    flow.downloadURL(server.url("/hls/master.m3u8"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestsFor("/hls/mid/index.m3u8"), 1);
    EXPECT_EQ(requestsFor("/hls/low/index.m3u8") + requestsFor("/hls/alt/index.m3u8"), 0);
    // The playlists themselves are gone; the segments sit in a folder named after the variant.
    EXPECT_EQ(entriesOf(docs.path()), (std::vector<std::string>{"index"}));
    EXPECT_EQ(currentDir.get(), docs / "index");
    EXPECT_EQ(entriesOf(docs / "index"),
              (std::vector<std::string>{"seg0.ts", "seg1.ts", "seg2.ts"}));
    EXPECT_EQ(test::TempDir::read(docs / "index/seg2.ts"), test::fileBytes(0, 1002));
    EXPECT_EQ(folderChanges, 1);
    // The segments are fetched with the variant playlist as their referer.
    EXPECT_EQ(requests.last().get_header_value("Referer"), server.url("/hls/mid/index.m3u8"));
}

TEST_F(StreamResolverTest, ASaveAsNameNumbersTheSegments) {
    flow.downloadURL(server.url("/hls/mid/index.m3u8"), std::nullopt, std::nullopt, "Clip");
    ASSERT_TRUE(settle());
    ASSERT_EQ(entriesOf(docs.path()).size(), 1u);
    std::string folder = docs / entriesOf(docs.path()).front();
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"Clip-1.ts", "Clip-2.ts", "Clip-3.ts"}));
}

TEST_F(StreamResolverTest, ReferenceMovieRestartsOnTheMovieItNames) {
    flow.downloadURL(server.url("/ref/movie.mov"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestsFor("/ref/clip2.mov"), 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->status(), FileDownload::kComplete);
    EXPECT_EQ(jobs[0]->urlString(), server.url("/ref/clip2.mov"));
    auto names = entriesOf(docs.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(test::TempDir::read(docs / names[0]), test::fileBytes(0, 30000));
}

TEST_F(StreamResolverTest, PointersWithoutAnAddressOrEndlessChainsCompleteAsFiles) {
    struct Case {
        const char* path;
        int maxRequests;
    } cases[] = {
        {"/late.qtl", 1},   // marker past byte 200: not a media link
        {"/empty.qtl", 1},  // a media link naming nothing
        {"/self.qtl", 1 + StreamResolver::kMaxRestartsPerJob},
    };
    for (const auto& c : cases) {
        jobs.clear();
        flow.downloadURL(server.url(c.path), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(settle()) << c.path;
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0]->status(), FileDownload::kComplete) << c.path;
        EXPECT_EQ(requestsFor(c.path), c.maxRequests) << c.path;
        EXPECT_TRUE(fs::exists(jobs[0]->filePath())) << c.path;
    }
    EXPECT_EQ(requestsFor("/ref/clip2.mov"), 0);
}

}  // namespace
}  // namespace md

namespace md {
namespace {

TEST_F(StreamResolverTest, ARestartPostedForAJobThatIsGoneOrCancelledDoesNothing) {
    auto dropped = std::make_unique<FileDownload>(DownloadContext{loader, loop, loop, currentDir});
    dropped->setUrlString(server.url("/ref/clip2.mov"));
    dropped->restartLater();
    dropped.reset();
    FileDownload cancelled(DownloadContext{loader, loop, loop, currentDir});
    cancelled.setUrlString(server.url("/ref/clip2.mov"));
    cancelled.cancel();
    cancelled.restartLater();
    loop.runPending();
    EXPECT_EQ(requestsFor("/ref/clip2.mov"), 0);
    EXPECT_NE(cancelled.status(), FileDownload::kRunning);
}

}  // namespace
}  // namespace md
