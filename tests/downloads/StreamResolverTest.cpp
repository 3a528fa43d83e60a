/*
 * Runs whole downloads against a loopback server and checks what becomes of playlists and pointer
 * files: which addresses are requested, with which headers, and which files end up on disk. The
 * fixture ties the flow and the resolver together, so that entries found in a playlist go back to
 * the flow as a batch of new downloads. An observer gathers the jobs, and handlers log their
 * requests. A test typically starts a download, calls settle() to run the loop until no gathered
 * job is active, and then looks at the log, the jobs and the folders.
 */
#include "downloads/StreamResolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// Takes the host's default behaviour throughout; a pure virtual function added to the base would
// need an override here.
struct QuietFlowHost final : DownloadFlowHost {};

// Directory iteration has no fixed order, hence the sort. Subfolders are listed by name but not
// entered. The sort goes by bytes, so "seg-1.ts" comes before "seg.ts".
std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StreamResolverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string playlistType = "application/vnd.apple.mpegurl";
        // Two variants tie at the highest bandwidth, 800000. The tests expect the one listed
        // first, mid, to be taken.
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
        // The marker starts at byte 250, but the link after it is complete and names
        // /ref/clip2.mov, so a request for that movie would show that the file had been taken for
        // a pointer.
        serve("/late.qtl",
              std::string(250, ' ') + "application/x-quicktime-media-link <embed src=\"" +
                  "/ref/clip2.mov\" />\n",
              "application/x-quicktimeplayer");
        serve("/empty.qtl", "application/x-quicktime-media-link, and nothing it points to\n",
              "application/x-quicktimeplayer");
        ASSERT_TRUE(server.start());
        // The body contains the server's own address, so this page is added after start(), unlike
        // the others.
        serve("/self.qtl",
              "application/x-quicktime-media-link <embed src=\"" + server.url("/self.qtl") +
                  "\" />\n",
              "application/x-quicktimeplayer");
        flow.setResolver(&resolver);
        // Keeps a shared reference to each reported job, so tests can still inspect it once the
        // flow has let go of it.
        flow.setJobObserver(
            [this](const std::shared_ptr<FileDownload>& job) { jobs.push_back(job); });
    }

    // Every job the flow created has ended (restarts included).
    bool settle() {
        // Posted work runs before each look at the jobs, because a restart may be waiting in the
        // loop. Entries still queued in the flow have not reached `jobs` and do not hold this up,
        // and an empty `jobs` counts as settled.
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

    // A test that fails early may leave handlers waiting at a gate, and the server's threads could
    // not finish. The gates are therefore opened before the members are destroyed.
    void TearDown() override {
        for (auto& gate : gates) gate.open();
    }

    // Counts what handlers have logged, so a handler must call requests.add() for its path to show
    // up here.
    int requestsFor(const std::string& path) {
        auto all = requests.all();
        return static_cast<int>(
            std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }

    // Serves `body` at `path`, counted in `requests`.
    void serve(const std::string& path, const std::string& body,
               const std::string& type = "application/vnd.apple.mpegurl") {
        // The handler holds its own copies of body and type, because it runs on a server thread
        // after serve() has returned.
        server.server().Get(
            path, [this, body, type](const httplib::Request& req, httplib::Response& res) {
                requests.add(req);
                res.set_content(body, type);
            });
    }

    // The request for `path` and the "Cookie" it carried ("-" when none came).
    std::string cookieSentTo(const std::string& path) {
        // The first logged request for the path decides; later ones are not looked at.
        for (const auto& r : requests.all())
            if (r.path == path) return r.has_header("Cookie") ? r.get_header_value("Cookie") : "-";
        return "(not requested)";
    }

    // Null until a job with this original address has been reported, which lets a test poll for
    // its creation.
    std::shared_ptr<FileDownload> jobFor(const std::string& url) {
        for (const auto& job : jobs)
            if (job->originalURLString() == url) return job;
        return nullptr;
    }

    // Members are destroyed from last to first, so their order matters: jobs, resolver and flow go
    // before the loader, settings and loop they were built with. Keep new members behind whatever
    // they refer to.
    test::VirtualRunLoop loop;
    JsonSettingsStore settings;
    test::RecordingUI ui;
    Hints hints{settings, ui};
    CookieStore cookies{loop};
    HostTrust trust;
    test::TempDir docs;
    CurrentDirectory currentDir{docs.path()};
    // Handlers wait at these: they must outlive the server and its threads.
    std::array<test::Gate, 4> gates;
    test::RequestLog requests;
    test::LoopbackServer server;
    CurlUrlLoader loader{loop, cookies, trust};
    QuietFlowHost host;
    DownloadFlow flow{DownloadContext{loader, loop, loop, currentDir}, ui, settings, hints, host};
    int folderChanges = 0;
    // These callbacks capture the fixture and reach `withoutMedia`, which is constructed after the
    // resolver, so none of them may run during construction.
    StreamResolver resolver{
        loop, currentDir,
        StreamResolver::Host{[this](DownloadBatch batch) { flow.batchDownload(std::move(batch)); },
                             [this] { ++folderChanges; }, [] { return std::nullopt; },
                             [this](FileDownload& job) { withoutMedia.push_back(&job); }}};
    // These pointers are only counted, never followed, so they may outlast their jobs.
    std::vector<const FileDownload*> withoutMedia;
    std::vector<std::shared_ptr<FileDownload>> jobs;
};

// One download passes through three stages: the master playlist leads to the mid variant, whose
// playlist lists three segments, which are fetched as a batch into a new folder.
TEST_F(StreamResolverTest, MasterPlaylistEndsAsAFolderOfTheBestVariantsSegments) {
    flow.downloadURL(server.url("/hls/master.m3u8"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestsFor("/hls/mid/index.m3u8"), 1);
    EXPECT_EQ(requestsFor("/hls/low/index.m3u8") + requestsFor("/hls/alt/index.m3u8"), 0);
    // The playlists themselves are gone; the segments sit in a folder named after the variant.
    EXPECT_EQ(entriesOf(docs.path()), (std::vector<std::string>{"index"}));
    // The batch folder has also become the current folder, which is the single change counted
    // below.
    EXPECT_EQ(currentDir.get(), docs / "index");
    EXPECT_EQ(entriesOf(docs / "index"),
              (std::vector<std::string>{"seg0.ts", "seg1.ts", "seg2.ts"}));
    EXPECT_EQ(test::TempDir::read(docs / "index/seg2.ts"), test::fileBytes(0, 1002));
    EXPECT_EQ(folderChanges, 1);
    // The segments are fetched with the variant playlist as their referer.
    EXPECT_EQ(requests.last().get_header_value("Referer"), server.url("/hls/mid/index.m3u8"));
}

// Starts at the variant playlist directly. The given name replaces the segments' own, numbered
// from 1 with the extension kept, so seg0.ts becomes Clip-1.ts. The folder's name is not checked,
// just read from the listing.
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
    // Still one job: the same object went on to the second address instead of handing over to a
    // new download.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->status(), FileDownload::kComplete);
    EXPECT_EQ(jobs[0]->urlString(), server.url("/ref/clip2.mov"));
    auto names = entriesOf(docs.path());
    ASSERT_EQ(names.size(), 1u);
    // The saved file must hold the movie's bytes, not those of the reference movie that led to it.
    EXPECT_EQ(test::TempDir::read(docs / names[0]), test::fileBytes(0, 30000));
}

TEST_F(StreamResolverTest, PointersWithoutAnAddressOrEndlessChainsCompleteAsFiles) {
    struct Case {
        const char* path;
        int requests;
    } cases[] = {
        {"/late.qtl", 1},   // marker past byte 200: not a media link
        {"/empty.qtl", 1},  // a media link naming nothing
        {"/self.qtl", 1},   // names itself: fetched once
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the size check and jobs[0] concern this download alone.
        // The request log carries over, which works because each path is started once.
        jobs.clear();
        flow.downloadURL(server.url(c.path), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(settle()) << c.path;
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0]->status(), FileDownload::kComplete) << c.path;
        EXPECT_EQ(requestsFor(c.path), c.requests) << c.path;
        EXPECT_TRUE(fs::exists(jobs[0]->filePath())) << c.path;
    }
    // Only the late marker names this movie, so no request means its link was not followed.
    EXPECT_EQ(requestsFor("/ref/clip2.mov"), 0);
}

}  // namespace
}  // namespace md

namespace md {
namespace {

// Both restarts are asked for before the loop runs. By then one job has been destroyed and the
// other, still alive, was cancelled beforehand, so the posted work has to cope with either.
TEST_F(StreamResolverTest, ARestartPostedForAJobThatIsGoneOrCancelledDoesNothing) {
    auto dropped = std::make_unique<FileDownload>(DownloadContext{loader, loop, loop, currentDir});
    dropped->setUrlString(server.url("/ref/clip2.mov"));
    dropped->restartLater();
    dropped.reset();
    FileDownload cancelled(DownloadContext{loader, loop, loop, currentDir});
    cancelled.setUrlString(server.url("/ref/clip2.mov"));
    cancelled.cancel();
    cancelled.restartLater();
    // The posted restarts get their turn here; without this call the checks below would pass
    // without testing them.
    loop.runPending();
    EXPECT_EQ(requestsFor("/ref/clip2.mov"), 0);
    EXPECT_NE(cancelled.status(), FileDownload::kRunning);
}

}  // namespace
}  // namespace md

namespace md {
namespace {

// Every file below `dir`, as paths relative to it, sorted.
std::vector<std::string> treeOf(const std::string& dir) {
    std::vector<std::string> files;
    // Only regular files are collected, so an empty folder leaves no trace in the result.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(StreamResolverTest, PlaylistsThatListThemselvesOrEachOtherAreFetchedOnce) {
    // Two spellings of one address: "./self.m3u8" resolves to the same place as "self.m3u8", so
    // both have to be recognised as already fetched.
    serve("/loop/self.m3u8", "#EXTM3U\nself.m3u8\n./self.m3u8\nseg0.ts\nseg1.ts\n");
    serve("/loop/a.m3u8", "#EXTM3U\nb.m3u8\nsa.ts\n");
    serve("/loop/b.m3u8", "#EXTM3U\na.m3u8\nsb.ts\n");
    serve("/loop/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=5\nmaster.m3u8\n");
    for (const char* segment : {"seg0", "seg1", "sa", "sb"})
        serve(std::string("/loop/") + segment + ".ts", test::fileBytes(0, 500), "video/mp2t");

    struct Case {
        const char* playlist;
        std::vector<std::string> files;
        bool withoutMedia;
    } cases[] = {
        {"self", {"self/seg0.ts", "self/seg1.ts"}, false},
        // b lists a, fetched already, and one segment: the job moves on to it.
        {"a", {"a/sa.ts", "a/sb.ts"}, false},
        // A master whose best variant is itself has nothing else to offer.
        {"master", {"master.m3u8"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playlist);
        // A folder per case, made current before the download starts, keeps the files of earlier
        // cases out of the listing.
        std::string dir = docs / c.playlist;
        fs::create_directory(dir);
        currentDir.set(dir);
        jobs.clear();
        withoutMedia.clear();
        std::string path = std::string("/loop/") + c.playlist + ".m3u8";
        flow.downloadURL(server.url(path), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(settle());
        EXPECT_EQ(requestsFor(path), 1);
        EXPECT_EQ(treeOf(dir), c.files);
        // Just the master that names itself is reported as having no media; its playlist stays on
        // disk as an ordinary file.
        EXPECT_EQ(withoutMedia.size(), c.withoutMedia ? 1u : 0u);
        for (const auto& job : jobs) EXPECT_EQ(job->status(), FileDownload::kComplete);
    }
    EXPECT_EQ(requestsFor("/loop/b.m3u8"), 1);
}

// The expected names follow from taking the entries in order. The first gets seg.ts, and the
// second finds that taken and becomes seg-1.ts. The third is really called seg-1.ts, now taken, so
// it becomes seg-1-1.ts. The fourth finds seg.ts and seg-1.ts taken and becomes seg-2.ts.
TEST_F(StreamResolverTest, SegmentsEndingInTheSameNameAreNumberedInPlaylistOrder) {
    const std::vector<std::string> segments = {"/order/a/seg.ts", "/order/b/seg.ts",
                                               "/order/seg-1.ts", "/order/c/seg.ts"};
    serve("/order/list.m3u8", "#EXTM3U\na/seg.ts\nb/seg.ts\nseg-1.ts\nc/seg.ts\n");
    for (size_t i = 0; i < segments.size(); ++i) {
        server.server().Get(segments[i],
                            [this, i](const httplib::Request& req, httplib::Response& res) {
                                requests.add(req);
                                // Holds the answer until the test opens this entry's gate. There
                                // are four gates for four segments, so a longer list needs a
                                // larger array.
                                gates[i].wait();
                                res.set_content(test::fileBytes(0, 100 + i), "video/mp2t");
                            });
    }
    flow.downloadURL(server.url("/order/list.m3u8"), std::nullopt, std::nullopt, std::nullopt);
    // All four jobs must exist before a gate opens, as the loop below looks each one up and uses
    // it without a null check.
    ASSERT_TRUE(loop.waitUntil([&] {
        return std::all_of(segments.begin(), segments.end(),
                           [&](const auto& s) { return jobFor(server.url(s)) != nullptr; });
    }));
    // The server answers last to first.
    for (size_t i = segments.size(); i-- > 0;) {
        // Waiting for one job before opening the next gate makes them finish in the order 3, 2, 1,
        // 0. If names were given out on completion, the last entry would get seg.ts.
        gates[i].open();
        auto job = jobFor(server.url(segments[i]));
        ASSERT_TRUE(loop.waitUntil([&] { return job->status() != FileDownload::kRunning; }));
    }
    std::string folder = docs / "list";
    EXPECT_EQ(entriesOf(folder),
              (std::vector<std::string>{"seg-1-1.ts", "seg-1.ts", "seg-2.ts", "seg.ts"}));
    // The second number, 100 to 103, is the entry's index plus 100, which ties each saved name to
    // its place in the playlist.
    EXPECT_EQ(test::TempDir::read(folder + "/seg.ts"), test::fileBytes(0, 100));
    EXPECT_EQ(test::TempDir::read(folder + "/seg-1.ts"), test::fileBytes(0, 101));
    EXPECT_EQ(test::TempDir::read(folder + "/seg-1-1.ts"), test::fileBytes(0, 102));
    EXPECT_EQ(test::TempDir::read(folder + "/seg-2.ts"), test::fileBytes(0, 103));
}

TEST_F(StreamResolverTest, PointersToAnotherSiteCarryOnlyTheStoredCookiesOfThatSite) {
    // 127.0.0.1 and localhost are two sites on one server.
    std::string elsewhere = "http://localhost:" + std::to_string(server.port());
    // The only stored cookie belongs to localhost; the downloads below start at the server's own
    // address with "page=1" passed in.
    cookies.setCookieFromHeader(elsewhere + "/", "store=2");
    const std::string qtl = "application/x-quicktimeplayer";
    serve("/cross/other.qtl",
          "application/x-quicktime-media-link <embed src=\"" + elsewhere + "/cross/far.mp4\" />\n",
          qtl);
    serve("/cross/same.qtl",
          "application/x-quicktime-media-link <embed src=\"" + server.url("/cross/near.mp4") +
              "\" />\n",
          qtl);
    serve("/cross/list.m3u8", "#EXTM3U\n" + elsewhere + "/cross/far.ts\nnear.ts\n");
    for (const char* target :
         {"/cross/far.mp4", "/cross/near.mp4", "/cross/far.ts", "/cross/near.ts"})
        serve(target, test::fileBytes(0, 300), "video/mp4");

    for (const char* start : {"/cross/other.qtl", "/cross/same.qtl", "/cross/list.m3u8"})
        flow.downloadURL(server.url(start), std::nullopt, "page=1", std::nullopt);
    ASSERT_TRUE(settle());

    struct Case {
        const char* path;
        const char* cookie;
    } cases[] = {
        {"/cross/other.qtl", "page=1"}, {"/cross/far.mp4", "store=2"},
        {"/cross/same.qtl", "page=1"},  {"/cross/near.mp4", "page=1"},
        {"/cross/list.m3u8", "page=1"}, {"/cross/far.ts", "store=2"},
        {"/cross/near.ts", "page=1"},
    };
    // The passed cookie follows a pointer or playlist entry within the site, as for near.mp4, and
    // is dropped on the way to the other one, where far.mp4 gets "store=2" alone.
    for (const auto& c : cases) EXPECT_EQ(cookieSentTo(c.path), c.cookie) << c.path;
}

TEST_F(StreamResolverTest, EntriesAreRequestedPercentEscaped) {
    serve("/enc/list.m3u8", "#EXTM3U\nmy seg.ts\n\xC3\xBC.ts\n");
    // One pattern catches both segments, however their names are escaped, so a wrongly escaped
    // request is still logged and shows up in the comparison.
    server.server().Get(R"(/enc/(.*)\.ts)",
                        [this](const httplib::Request& req, httplib::Response& res) {
                            requests.add(req);
                            res.set_content(test::fileBytes(0, 200), "video/mp2t");
                        });
    flow.downloadURL(server.url("/enc/list.m3u8"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle());
    std::vector<std::string> targets;
    for (const auto& r : requests.all())
        if (r.path != "/enc/list.m3u8") targets.push_back(r.target);
    std::sort(targets.begin(), targets.end());
    // The space becomes %20 and the two UTF-8 bytes C3 BC become %C3%BC. On disk the names are
    // unescaped again.
    EXPECT_EQ(targets, (std::vector<std::string>{"/enc/%C3%BC.ts", "/enc/my%20seg.ts"}));
    EXPECT_EQ(entriesOf(docs / "list"), (std::vector<std::string>{"my seg.ts", "\xC3\xBC.ts"}));
}

TEST_F(StreamResolverTest, QueuedEntriesKeepTheirBatchFolderWhenTheCurrentFolderMoves) {
    std::string playlist = "#EXTM3U\n";
    for (int i = 0; i < 7; ++i) {
        std::string name = "s" + std::to_string(i) + ".ts";
        playlist += name + "\n";
        serve("/many/" + name, test::fileBytes(0, 100), "video/mp2t");
    }
    serve("/many/list.m3u8", playlist);
    flow.downloadURL(server.url("/many/list.m3u8"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle());
    // Seven entries must be more than the flow starts at once; with none left waiting, moving the
    // current folder would test nothing.
    ASSERT_GT(flow.queuedDownloads(), 0u);
    // The user leaves the playlist's folder before the rest of the batch starts.
    currentDir.set(docs.path());
    // Queued entries start as the virtual clock passes the refresh delay. Five rounds at most, so
    // that a queue that never empties ends in a failed check and not in an endless loop.
    for (int round = 0; round < 5 && flow.queuedDownloads() > 0; ++round) {
        loop.advance(DownloadFlow::kRefreshDelaySeconds);
        ASSERT_TRUE(settle());
    }
    // No segment may have landed in the folder that is current now; all seven belong in the
    // batch's own.
    EXPECT_EQ(entriesOf(docs.path()), (std::vector<std::string>{"list"}));
    EXPECT_EQ(
        entriesOf(docs / "list"),
        (std::vector<std::string>{"s0.ts", "s1.ts", "s2.ts", "s3.ts", "s4.ts", "s5.ts", "s6.ts"}));
}

}  // namespace
}  // namespace md
