/*
 * Drives FileDownload from request to saved file and checks its status, message, bytes on disk and
 * row text. The fixture starts a loopback HTTP server whose handlers run on server threads, while
 * a virtual run loop on the test thread delivers the transfer's callbacks to the job. Two kinds of
 * test share it: some run a real HTTP or FTP transfer to its end, others hold the request open and
 * call the job's callbacks by hand with chosen lengths and times. Handlers and tests meet through
 * the gate, the request log and the range answer. A pause test waits for the stall point, pauses,
 * opens the gate and then resumes, in that order.
 */
#include "downloads/FileDownload.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "downloads/DownloadJobHost.h"
#include "downloads/DownloadProgressCell.h"
#include "downloads/DownloadRowText.h"
#include "files/CurrentDirectory.h"
#include "files/FileInfo.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/UrlLoader.h"
#include "platform/posix/CurlUrlLoader.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/FtpLoopbackServer.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

namespace fs = std::filesystem;

// These two sizes also stand as literals in the tests, such as "bytes=3000000-" and "2.9MB/3.8MB",
// so a change here needs those strings changed too. The stall point must stay below the full size,
// or there is nothing left to resume.
constexpr size_t kBigSize = 4'000'000;
constexpr size_t kStallAt = 3'000'000;
// The FTP server sends this much of a "stall-" file and then waits.
constexpr size_t kFtpStallAt = 400'000;

// Stands in for the owner of the jobs. Completed downloads are kept by their original address, in
// order of completion, so a test can compare the last entry or check that a failed job reported
// nothing.
struct RecordingHost final : DownloadJobHost {
    void updateDownloadsTable() override { ++tableUpdates; }
    void downloadCompleted(const FileDownload& job) override {
        completed.push_back(job.originalURLString());
    }
    void scheduleTimerUpdateDownloads() override { ++refreshes; }
    int tableUpdates = 0;
    int refreshes = 0;
    std::vector<std::string> completed;
};

// How the server answers a request that carries a byte range.
enum class RangeAnswer { Honour, IgnoreRange, Unavailable, WrongStart, ShortOfTheEnd, NoTotal };

class FileDownloadTest : public ::testing::Test {
  protected:
    // The routes are registered before the server starts, since its threads read them from then
    // on. Handlers run beside the test thread, so what they share with it is a locked log, a
    // locked gate or an atomic.
    void SetUp() override {
        auto& s = server.server();
        s.Get(R"(/media/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            log.add(req);
            // The query picks the answer, so a table of addresses can cover different headers:
            // "cd" becomes the Content-Disposition, "type" the content type and "size" the length,
            // with 1000 bytes when it is absent.
            if (req.has_param("cd"))
                res.set_header("Content-Disposition", req.get_param_value("cd"));
            size_t size = req.has_param("size") ? std::stoul(req.get_param_value("size")) : 1000;
            res.set_content(test::fileBytes(0, size), req.has_param("type")
                                                          ? req.get_param_value("type")
                                                          : "application/octet-stream");
        });
        s.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
            log.add(req);
            res.set_header("Set-Cookie", "sid=abc; Path=/");
            bool ranged = req.has_header("Range");
            // An honoured range goes on to the content provider below, where the server library
            // reads the parsed ranges and asks the provider for the rest of the file. The other
            // answers are built here in full.
            if (ranged && rangeAnswer != RangeAnswer::Honour) {
                // Answer the range ourselves rather than let the server library cut the body.
                const_cast<httplib::Request&>(req).ranges.clear();
                if (rangeAnswer == RangeAnswer::IgnoreRange) {
                    res.status = 200;
                    res.set_content(test::fileBytes(0, kBigSize), "video/mp4");
                } else if (rangeAnswer == RangeAnswer::Unavailable) {
                    res.status = 503;
                    res.set_content("<html>busy</html>", "text/html");
                } else {
                    // A part, but not the one asked for: from the start, short of the end, or
                    // of a file whose size the server does not say.
                    size_t start = rangeAnswer == RangeAnswer::WrongStart ? 0 : kStallAt;
                    const char* total = rangeAnswer == RangeAnswer::NoTotal ? "*" : "4000000";
                    res.status = 206;
                    res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                        std::to_string(start + 999) + "/" + total);
                    res.set_content(test::fileBytes(start, 1000), "video/mp4");
                }
                return;
            }
            res.set_content_provider(
                kBigSize, "video/mp4",
                [this, ranged](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Just the first, unranged transfer waits. A resumed one must run through, and
                    // it begins at this very offset, so without the check on the range it could
                    // wait here as well.
                    if (!ranged && offset == kStallAt) gate.wait();
                    size_t end = offset + std::min<size_t>(length, 65536);
                    // Ends a chunk exactly at the stall point. In steps of 65536 the offset would
                    // go from 2949120 to 3014656 and pass 3000000 unseen, so the wait above would
                    // not happen. The cut makes that chunk 50880 bytes.
                    if (!ranged && offset < kStallAt) end = std::min(end, kStallAt);
                    std::string chunk = test::fileBytes(offset, end - offset);
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        s.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "video/mp4",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Returning false breaks the connection after three
                                         // chunks, at 30000 of the 100000 bytes announced, which
                                         // the client sees as a lost connection and not as the end
                                         // of the file.
                                         if (offset >= 30000) return false;
                                         std::string chunk = test::fileBytes(offset, 10000);
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        });
        // The error page has a body, so a job that saved whatever arrives would leave a file named
        // missing.mp4 behind.
        s.Get("/missing.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html><body>Not Found</body></html>", "text/html");
        });
        s.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            gate.wait();
            res.set_content("late", "text/plain");
        });
        ASSERT_TRUE(server.start());
    }

    // Releases handlers that still wait, such as those of held or cancelled jobs. Without it their
    // server threads would stay blocked until the gate's 20 seconds ran out.
    void TearDown() override { gate.open(); }

    std::unique_ptr<FileDownload> makeJob() {
        return std::make_unique<FileDownload>(context, &host);
    }
    // Returns true on any status but running, so a failed or paused job counts as ended and
    // callers must check the status themselves. It returns false when the wait runs out.
    bool waitForEnd(FileDownload& job) {
        return loop.waitUntil([&] { return job.status() != FileDownload::kRunning; }, 30);
    }
    std::string read(const std::string& name) const { return test::TempDir::read(docs / name); }

    // A real FTP server on the loopback serving `files` (name, bytes).
    std::unique_ptr<test::FtpLoopbackServer> startFtp(
        const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, bytes] : files) std::ofstream(served / name) << bytes;
        auto ftp =
            std::make_unique<test::FtpLoopbackServer>(served.path(), ftpWork.path(), kFtpStallAt);
        // An ASSERT cannot be used in a function that returns a value, so a failed start is just
        // recorded here. Callers stop the test themselves by asserting that the port is above 0.
        EXPECT_TRUE(ftp->start()) << "python3-pyftpdlib installed? " << ftp->output();
        return ftp;
    }

    // A job whose transfer never answers, so the test can play the transfer's callbacks.
    std::unique_ptr<FileDownload> heldJob(const std::optional<std::string>& name = std::nullopt,
                                          std::int64_t range = 0) {
        auto job = makeJob();
        // A range above 0 makes the job begin as a resume with that many bytes already counted:
        // totalBytes() gives the number before any answer has come.
        job->downloadURL(server.url("/hold"), std::nullopt, std::nullopt, name, range);
        return job;
    }
    // The length is that of this answer's body, not of the file. For a part the two differ, and
    // the test must add a Content-Range header that names the total.
    static UrlResponse response(std::int64_t length, int status = 200) {
        UrlResponse r;
        r.url = "http://h/clip.mp4";
        r.statusCode = status;
        r.expectedContentLength = length;
        r.mimeType = "video/mp4";
        r.suggestedFilename = "clip.mp4";
        return r;
    }

    // Members are built in this order and destroyed in reverse. The loader needs the loop, the
    // cookies and the trust, and the context needs the loader and the folder, so these must keep
    // their places ahead of them.
    test::VirtualRunLoop loop;
    CookieStore cookies{loop};
    HostTrust trust;
    test::TempDir docs;
    test::TempDir served;
    test::TempDir ftpWork;
    CurrentDirectory currentDir{docs.path()};
    RecordingHost host;
    // Handlers wait at the gate: it must outlive the server and its threads.
    test::Gate gate;
    test::LoopbackServer server;
    test::RequestLog log;
    // Written by the test thread and read by handler threads, hence atomic. It affects requests
    // that carry a range and no others, so it can be set while a first transfer is still stalled.
    std::atomic<RangeAnswer> rangeAnswer{RangeAnswer::Honour};
    CurlUrlLoader loader{loop, cookies, trust};
    // The loop also supplies the time the job measures with, so loop.advance() moves the rate and
    // the time left without a real wait.
    DownloadContext context{loader, loop, loop, currentDir, kTabIdentity};
    static constexpr const char* kTabIdentity = "TabIdentity/2.0";
};

TEST_F(FileDownloadTest, NamesTheFileFromTheAnswerTheTypeAndTheAddress) {
    struct Case {
        std::string path;
        std::optional<std::string> preferredName;
        std::string expected;
    } cases[] = {
        {"/media/video.mp4", std::nullopt, "video.mp4"},
        {"/media/video?type=video/quicktime", std::nullopt, "video.mov"},
        {"/media/stream?type=video/mp2t", std::nullopt, "stream.ts"},
        {"/media/x?cd=attachment%3B%20filename%3D%22Real%20Name.mp4%22", std::nullopt,
         "Real Name.mp4"},
        {"/media/x?cd=attachment%3B%20filename%3D%22..%2F..%2Fescape.mp4%22", std::nullopt,
         "escape.mp4"},
        {"/media/%01evil%2F..%2Fname.mp4", std::nullopt, "_evil_.._name.mp4"},
        {"/media/x/%2E%2E", std::nullopt, "download"},
        // Save As: the user's name with the answer's extension.
        {"/media/video?type=video/quicktime", "clip", "clip.mov"},
        {"/media/video?type=video/quicktime", "clip", "clip-1.mov"},
        {"/media/song.mp3", "tune", "tune.mp3"},
        {"/media/noext", "bare", "bare"},
        {"/media/song.mp3", "../../up", "_.._up.mp3"},
    };
    // The cases share one folder and their order counts: the second "clip" becomes "clip-1.mov"
    // because the first left clip.mov there. A path in the header is cut to its last part, while
    // slashes in an address or a typed name become underscores and leading dots go: "../../up"
    // turns into "_.._up". The plain octet-stream type adds no extension, so "bare" stays as it
    // is.
    for (const auto& c : cases) {
        auto job = makeJob();
        job->downloadURL(server.url(c.path), std::nullopt, std::nullopt, c.preferredName);
        ASSERT_TRUE(waitForEnd(*job)) << c.path;
        EXPECT_EQ(job->status(), FileDownload::kComplete) << c.path;
        EXPECT_EQ(job->fileName(), c.expected) << c.path;
        EXPECT_EQ(job->path(), docs.path());
        // The body does not depend on the name, so each case must hold the same 1000 bytes. A
        // wrong merge with a file from an earlier case would show here.
        EXPECT_EQ(read(job->fileName()), test::fileBytes(0, 1000)) << c.path;
        EXPECT_EQ(job->message(), "Download complete");
        ASSERT_FALSE(host.completed.empty());
        EXPECT_EQ(host.completed.back(), job->originalURLString());
    }
    // Nothing was written outside the folder.
    EXPECT_FALSE(fs::exists(fs::path(docs.path()).parent_path() / "escape.mp4"));
}

TEST_F(FileDownloadTest, RequestsTheCleanedAddressWithTheTabsIdentityAndThePagesHeaders) {
    auto job = makeJob();
    // The address is put together as a page might hold it, with a raw space and an HTML "&amp;".
    // The request must carry "%20" and a plain "&", while the job goes on reporting the address as
    // it was given.
    std::string url =
        "http://127.0.0.1:" + std::to_string(server.port()) + "/media/a b.mp4?x=1&amp;y=2";
    // After the address come the referring page, the page's cookies and the Save As name, as the
    // headers checked below show.
    job->downloadURL(url, "http://page/", "k=v", std::nullopt);
    ASSERT_TRUE(waitForEnd(*job));
    httplib::Request seen = log.last();
    // A "+" would name another file: what an address cannot hold is escaped.
    EXPECT_EQ(seen.target, "/media/a%20b.mp4?x=1&y=2");
    EXPECT_EQ(seen.get_header_value("User-Agent"), kTabIdentity);
    EXPECT_EQ(seen.get_header_value("Referer"), "http://page/");
    EXPECT_EQ(seen.get_header_value("Cookie"), "k=v");
    EXPECT_EQ(seen.get_header_value("Cache-Control"), "no-cache");
    EXPECT_FALSE(seen.has_header("Range"));
    EXPECT_EQ(job->fileName(), "a b.mp4");
    EXPECT_EQ(job->originalURLString(), url);
}

TEST_F(FileDownloadTest, PauseAndResumeContinueTheSameFileWithARangeAndTheServersCookie) {
    DownloadProgressCell cell;
    auto job = makeJob();
    cell.showDownload(*job);
    job->downloadURL(server.url("/big"), std::nullopt, "page=1", std::nullopt);
    // The server has stopped at the gate, so the count rests at exactly this value and the pause
    // falls on a known byte. With the gate open it could run past before the loop looked.
    ASSERT_TRUE(loop.waitUntil([&] { return job->totalBytes() == kStallAt; }, 30));
    job->pause();
    EXPECT_EQ(job->status(), FileDownload::kPaused);
    EXPECT_EQ(job->message(), "Paused");
    // Sizes are divided by 1048576 and rounded to one decimal: 3000000 gives 2.86, shown as 2.9,
    // and 4000000 gives 3.81, shown as 3.8.
    EXPECT_EQ(cell.mbDownloaded().text, "2.9MB/3.8MB Paused");
    EXPECT_EQ(cell.pauseButton().image, DownloadProgressCell::kResumeImage);
    EXPECT_EQ(fs::file_size(docs / "big"), kStallAt);
    // Opened after the pause, not before, since the first transfer would otherwise send the rest
    // of the file. It frees the thread that served the abandoned request.
    gate.open();

    job->resume();
    ASSERT_TRUE(waitForEnd(*job));
    ASSERT_EQ(job->status(), FileDownload::kComplete);
    httplib::Request resumed = log.last();
    EXPECT_EQ(resumed.get_header_value("Range"), "bytes=3000000-");
    // The page's own cookie comes first, followed by the one the server set in its first answer. A
    // server that ties the download to a session would refuse the resume without the second.
    EXPECT_EQ(resumed.get_header_value("Cookie"), "page=1; sid=abc");
    EXPECT_EQ(job->fileName(), "big");
    EXPECT_EQ(job->totalBytes(), static_cast<std::int64_t>(kBigSize));
    EXPECT_EQ(job->filelength(), static_cast<std::int64_t>(kBigSize));
    // Compared inside EXPECT_TRUE so that a mismatch does not print four megabytes twice. Large
    // bodies in the other tests are compared the same way.
    EXPECT_TRUE(read("big") == test::fileBytes(0, kBigSize));
    // A resume that picked a free name, as a new download does, would have written the rest to
    // big-1.
    EXPECT_FALSE(fs::exists(docs / "big-1"));
    EXPECT_EQ(cell.message().text, "Download complete");
}

TEST_F(FileDownloadTest, AResumeAnswerIsCheckedBeforeAnythingIsAppended) {
    struct Case {
        RangeAnswer answer;
        int status;
        std::string expected;  // the file afterwards
        std::string message;
    } cases[] = {
        // The whole file again: started over, never the beginning twice.
        {RangeAnswer::IgnoreRange, FileDownload::kComplete, test::fileBytes(0, kBigSize),
         "Download complete"},
        // Anything else fails and leaves the partial file's bytes alone.
        {RangeAnswer::Unavailable, FileDownload::kFailed, test::fileBytes(0, kStallAt),
         "Download failed: HTTP 503 Service Unavailable"},
        {RangeAnswer::WrongStart, FileDownload::kFailed, test::fileBytes(0, kStallAt),
         "Download failed: The server sent bytes 0-999/4000000 instead of the rest from byte "
         "3000000 (HTTP 206 Partial Content)."},
        {RangeAnswer::ShortOfTheEnd, FileDownload::kFailed, test::fileBytes(0, kStallAt),
         "Download failed: The server sent bytes 3000000-3000999/4000000 instead of the rest "
         "from byte 3000000 (HTTP 206 Partial Content)."},
        {RangeAnswer::NoTotal, FileDownload::kFailed, test::fileBytes(0, kStallAt),
         "Download failed: The server sent bytes 3000000-3000999/* instead of the rest from "
         "byte 3000000 (HTTP 206 Partial Content)."},
    };
    for (const auto& c : cases) {
        // The round before left the gate open, and this round's first transfer must stop at the
        // stall point again.
        gate.close();
        auto job = makeJob();
        job->downloadURL(server.url("/big"), std::nullopt, std::nullopt, "take");
        ASSERT_TRUE(loop.waitUntil([&] { return job->totalBytes() == kStallAt; }, 30));
        job->pause();
        gate.open();
        rangeAnswer = c.answer;
        job->resume();
        ASSERT_TRUE(waitForEnd(*job));
        EXPECT_EQ(job->status(), c.status);
        EXPECT_EQ(job->message(), c.message);
        // Earlier rounds leave their files behind, so later jobs asking for "take" get another
        // name. The file is therefore read under the name the job reports.
        EXPECT_TRUE(test::TempDir::read(job->path() + "/" + job->fileName()) == c.expected);
        rangeAnswer = RangeAnswer::Honour;
    }
}

// A failure says why and keeps its row with Retry and Remove: a dropped transfer keeps the
// bytes it brought (with their resume record) for Retry, an error page leaves no file.
TEST_F(FileDownloadTest, FailuresSayWhyAndKeepWhatCanBeResumed) {
    struct Case {
        const char* path;
        const char* message;
        std::int64_t kept;
    } cases[] = {
        {"/drop", "Download failed: The network connection was lost.", 30000},
        {"/missing.mp4", "Download failed: HTTP 404 Not Found", -1},
    };
    // The dropped transfer runs first and removes its own file at the end of its round, so the
    // empty folder checked for the 404 case is a true result and not spoilt by leftovers.
    for (const auto& [path, message, kept] : cases) {
        DownloadProgressCell cell;
        auto job = makeJob();
        cell.showDownload(*job);
        job->downloadURL(server.url(path), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(waitForEnd(*job)) << path;
        EXPECT_EQ(job->status(), FileDownload::kFailed) << path;
        EXPECT_EQ(job->message(), message);
        EXPECT_EQ(cell.message().text, message);
        EXPECT_FALSE(cell.message().hidden);
        EXPECT_FALSE(cell.pauseButton().hidden) << "Retry";
        EXPECT_FALSE(cell.cancelButton().hidden) << "Remove";
        EXPECT_EQ(cell.pauseAction(), DownloadProgressCell::PauseAction::Retry);
        EXPECT_EQ(job->path(), docs.path()) << "the row shows in its folder";
        if (kept < 0) {
            // A directory iterator on an empty folder equals the end iterator, so this proves that
            // no file of any name is left.
            EXPECT_EQ(fs::directory_iterator(docs.path()), fs::directory_iterator()) << path;
        } else {
            ASSERT_TRUE(job->keptPartialFile());
            EXPECT_EQ(fs::file_size(job->filePath()), static_cast<std::uintmax_t>(kept));
            EXPECT_TRUE(FileInfo::fileInfoFor(job->filePath()).isIncompleteDownload());
            // Remove takes the partial file and its record.
            cell.pressCancelButton();
            EXPECT_EQ(job->status(), FileDownload::kCancelled);
            EXPECT_EQ(fs::directory_iterator(docs.path()), fs::directory_iterator()) << path;
        }
        // Resume is no way out of a failure; Retry is.
        job->resume();
        EXPECT_EQ(job->status(), kept < 0 ? FileDownload::kFailed : FileDownload::kCancelled);
    }
    EXPECT_TRUE(host.completed.empty());
}

// Retry continues a dropped transfer's file from where it stopped, with the validators it came
// with; a server whose file changed meanwhile sends it whole, and the file starts over.
TEST_F(FileDownloadTest, RetryContinuesTheKeptFileAndAChangedFileStartsOver) {
    for (bool changed : {false, true}) {
        // The counter and the version are declared before the server because its handler holds
        // them by reference, and they must outlive its threads.
        std::atomic<int> asked{0};
        std::string version = changed ? "\"v2\"" : "\"v1\"";
        test::LoopbackServer flaky;
        flaky.server().Get("/f.mp4", [&](const httplib::Request& req, httplib::Response& res) {
            log.add(req);
            int n = ++asked;
            res.set_header("ETag", n == 1 ? "\"v1\"" : version);
            // Follows the HTTP rule for If-Range: the part is sent if the validator still matches,
            // otherwise the whole file. In the unchanged round "v1" equals "v1" and the range
            // stands. In the changed round "v1" meets "v2", so the ranges are cleared and the body
            // goes out whole.
            bool ranged = req.has_header("Range") && (!req.has_header("If-Range") ||
                                                      req.get_header_value("If-Range") == version);
            if (!ranged) const_cast<httplib::Request&>(req).ranges.clear();
            // The changed file is the same pattern moved on by 5 bytes, so it begins with 38 where
            // the old one began with 3. A file joined from 40000 old bytes and new ones would fail
            // the comparison.
            std::string body = test::fileBytes(changed && n > 1 ? 5 : 0, 100000);
            if (n == 1) {
                res.set_content_provider(100000, "video/mp4",
                                         [body](size_t offset, size_t, httplib::DataSink& sink) {
                                             // Four chunks of 10000 bytes go out and the fifth
                                             // call breaks the connection, which is why the retry
                                             // must ask for "bytes=40000-".
                                             if (offset >= 40000) return false;
                                             return sink.write(body.data() + offset, 10000);
                                         });
                return;
            }
            res.set_content(body, "video/mp4");
        });
        ASSERT_TRUE(flaky.start());
        auto job = makeJob();
        job->downloadURL(flaky.url("/f.mp4"), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(waitForEnd(*job));
        ASSERT_TRUE(job->keptPartialFile()) << job->message();
        job->retry();
        ASSERT_TRUE(waitForEnd(*job));
        EXPECT_EQ(job->status(), FileDownload::kComplete) << job->message();
        EXPECT_EQ(log.last().get_header_value("Range"), "bytes=40000-");
        EXPECT_EQ(log.last().get_header_value("If-Range"), "\"v1\"");
        EXPECT_TRUE(read("f.mp4") == test::fileBytes(changed ? 5 : 0, 100000)) << changed;
        EXPECT_FALSE(FileInfo::fileInfoFor(job->filePath()).isIncompleteDownload());
        std::error_code ec;
        // Clears the name for the next round, which reads f.mp4 again and would otherwise find the
        // old file there while the new one was saved under another name.
        fs::remove(job->filePath(), ec);
    }
}

// A full disk (a small tmpfs; mounting one needs root) fails the job with the system's reason,
// keeps what was written, and Retry completes the file once there is room.
TEST_F(FileDownloadTest, AFullDiskFailsWithItsReasonAndRetryCompletesOnceThereIsRoom) {
    test::TempDir mountPoint;
    if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    // Declared after the temporary folder and so destroyed before it, which unmounts the disk
    // before the folder itself is removed. It runs on a failed ASSERT too. The detach flag lets
    // the unmount succeed even if something on the disk is still open.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint.path()};
    std::string filler = mountPoint / "filler";
    // A disk of 1048576 bytes with 700000 taken has at most 348576 left. A file of 600000
    // therefore starts well and fails partway, and it fits once the filler is gone.
    std::ofstream(filler) << std::string(700'000, 'f');
    CurrentDirectory small{mountPoint.path()};
    DownloadContext onSmallDisk{loader, loop, loop, small};
    FileDownload job(onSmallDisk, &host);
    DownloadProgressCell cell;
    cell.showDownload(job);
    job.downloadURL(server.url("/media/big.mp4?size=600000"), std::nullopt, std::nullopt,
                    std::nullopt);
    ASSERT_TRUE(waitForEnd(job));
    EXPECT_EQ(job.status(), FileDownload::kFailed);
    EXPECT_EQ(job.message(),
              "Download failed: The file could not be written (No space left on device).");
    EXPECT_EQ(cell.pauseAction(), DownloadProgressCell::PauseAction::Retry);
    ASSERT_TRUE(job.keptPartialFile());
    EXPECT_GT(fs::file_size(job.filePath()), 0u);

    fs::remove(filler);
    // The pause button acts as Retry on a failed job, so this takes the same path as a user's
    // press.
    cell.pressPauseButton();
    ASSERT_TRUE(waitForEnd(job));
    EXPECT_EQ(job.status(), FileDownload::kComplete) << job.message();
    EXPECT_TRUE(test::TempDir::read(job.filePath()) == test::fileBytes(0, 600000));
    EXPECT_FALSE(FileInfo::fileInfoFor(job.filePath()).isIncompleteDownload());
}

TEST_F(FileDownloadTest, AFailedTransferKeepsTheErrorItFailedWith) {
    struct Case {
        int code;
        bool retryable;
    } cases[] = {
        {UrlError::kTimedOut, true},
        {UrlError::kNetworkConnectionLost, true},
        {UrlError::kBadServerResponse, false},
    };
    for (const auto& c : cases) {
        auto job = heldJob();
        UrlError error;
        error.code = c.code;
        error.description = UrlError::describe(c.code);
        error.failingUrl = server.url("/hold");
        // The held request brings nothing of its own, so this error is the one thing the job can
        // have failed with. It must be kept whole, with code, retryability and address, besides
        // being turned into the message.
        job->didFailWithError(error);
        EXPECT_EQ(job->status(), FileDownload::kFailed) << c.code;
        ASSERT_TRUE(job->error()) << c.code;
        EXPECT_EQ(job->error()->code, c.code);
        EXPECT_EQ(job->error()->isRetryable(), c.retryable) << c.code;
        EXPECT_EQ(job->error()->failingUrl, server.url("/hold"));
        EXPECT_EQ(job->message(), "Download failed: " + error.description);
    }
    // A failure of the answer itself is no transfer error.
    auto job = makeJob();
    job->downloadURL(server.url("/missing.mp4"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForEnd(*job));
    EXPECT_EQ(job->status(), FileDownload::kFailed);
    EXPECT_FALSE(job->error());
}

TEST_F(FileDownloadTest, AnAnswerIsSavedOnlyWhenItIsTheWholeFile) {
    const std::string body(1000, 'p');
    // Builds the raw answer text, which makes room for a repeated Content-Length or a 206 without
    // Content-Range. The body is 1000 bytes in each case that uses it, so just the header fields
    // tell a whole file from a part.
    auto answer = [&body](const std::string& status, const std::string& fields) {
        return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Type: video/mp4\r\n" +
               fields + "\r\n\r\n" + body;
    };
    std::map<std::string, std::string> answers = {
        // 1000 bytes of a file of 100 000, to a request that asked for all of it.
        {"/first-part.mp4", answer("206 Partial Content",
                                   "Content-Range: bytes 0-999/100000\r\nContent-Length: 1000")},
        {"/unnamed-part.mp4", answer("206 Partial Content", "Content-Length: 1000")},
        {"/two-lengths.mp4", answer("200 OK", "Content-Length: 100000\r\nContent-Length: 1000")},
        // A part that happens to be all of the file is the file.
        {"/all-parts.mp4",
         answer("206 Partial Content", "Content-Range: bytes 0-999/1000\r\nContent-Length: 1000")},
        // The reason phrase reaches the user printable, whatever the server put in it.
        {"/gone.mp4", "HTTP/1.1 410 Gone\x1b[2J for good\r\nContent-Length: 0\r\n\r\n"},
    };
    test::ScriptedLoopbackServer scripted(
        [&answers](const std::string& target, const std::string&) { return answers.at(target); });
    ASSERT_TRUE(scripted.start());
    // The part "0-999/1000" covers the file and is accepted, while "0-999/100000" is the same body
    // and is refused. In the 410 answer the escape byte is dropped from the reason phrase and the
    // printable "[2J" after it stays.
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"/first-part.mp4",
         "Download failed: The server sent bytes 0-999/100000 instead of the whole file (HTTP 206 "
         "Partial Content)."},
        {"/unnamed-part.mp4",
         "Download failed: The server sent a part it did not name instead of the whole file (HTTP "
         "206 Partial Content)."},
        {"/two-lengths.mp4",
         "Download failed: The server announced two different lengths for "
         "the file."},
        {"/gone.mp4", "Download failed: HTTP 410 Gone[2J for good"},
        {"/all-parts.mp4", "Download complete"},
    };
    for (const auto& [path, message] : cases) {
        auto job = makeJob();
        job->downloadURL(scripted.url(path), std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(waitForEnd(*job)) << path;
        EXPECT_EQ(job->message(), message) << path;
    }
    // Only the whole file was kept.
    std::vector<std::string> kept;
    // Lists the folder instead of looking for known names, so a partial file kept under any name
    // would show up. The four refused answers must leave nothing.
    for (const auto& entry : fs::directory_iterator(docs.path()))
        kept.push_back(entry.path().filename().string());
    EXPECT_EQ(kept, std::vector<std::string>{"all-parts.mp4"});
    EXPECT_EQ(read("all-parts.mp4"), body);
}

TEST_F(FileDownloadTest, CancelAndResumeFindTheJobsOwnFileAfterTheFolderChanged) {
    std::string other = docs / "other";
    fs::create_directory(other);
    auto resumed = makeJob();
    resumed->downloadURL(server.url("/big"), std::nullopt, std::nullopt, "movie");
    ASSERT_TRUE(loop.waitUntil([&] { return resumed->totalBytes() == kStallAt; }, 30));
    resumed->pause();

    // The files pane moves on to another folder holding a file of the same name.
    currentDir.set(other);
    std::ofstream(other + "/movie") << "not yours";
    gate.open();
    resumed->resume();
    ASSERT_TRUE(waitForEnd(*resumed));
    EXPECT_EQ(resumed->status(), FileDownload::kComplete);
    EXPECT_EQ(resumed->path(), docs.path());
    EXPECT_TRUE(read("movie") == test::fileBytes(0, kBigSize));
    EXPECT_EQ(test::TempDir::read(other + "/movie"), "not yours");

    // A cancelled paused job deletes its own partial file only.
    currentDir.set(docs.path());
    gate.close();
    auto cancelled = makeJob();
    cancelled->downloadURL(server.url("/big"), std::nullopt, std::nullopt, "clip");
    ASSERT_TRUE(loop.waitUntil([&] { return cancelled->totalBytes() == kStallAt; }, 30));
    cancelled->pause();
    gate.open();
    ASSERT_TRUE(fs::exists(docs / "clip"));
    currentDir.set(other);
    std::ofstream(other + "/clip") << "keep me";
    // The job is paused and the current folder holds another "clip", so a delete that went by name
    // and current folder would remove the wrong file.
    cancelled->cancel();
    EXPECT_EQ(cancelled->status(), FileDownload::kCancelled);
    EXPECT_EQ(cancelled->message(), "Cancelled");
    EXPECT_FALSE(fs::exists(docs / "clip"));
    EXPECT_EQ(test::TempDir::read(other + "/clip"), "keep me");
}

TEST_F(FileDownloadTest, TimeAndSizeTexts) {
    // Times are cut to whole units, not rounded: 150 seconds are 2.5 minutes and show "2m", and
    // 3599 show "59m". Zero gives an empty text.
    struct TimeCase {
        double seconds;
        const char* text;
    } times[] = {{45, "45s"},   {60, "60s"}, {150, "2m"}, {3599, "59m"},
                 {7300, "2hr"}, {1, "1s"},   {0, ""}};
    for (const auto& c : times)
        EXPECT_EQ(DownloadRowText::timeText(c.seconds), c.text) << c.seconds;
    // The unit is chosen from the byte count before rounding, so 1048575 is still in KB and rounds
    // up to "1024.0KB". KB is the smallest unit, which turns -1 byte into "-0.0KB".
    struct SizeCase {
        std::int64_t bytes;
        const char* text;
    } sizes[] = {{1048575, "1024.0KB"}, {1048576, "1.0MB"},   {1'000'000'000, "953.7MB"},
                 {1073741824, "1.0GB"}, {3LL << 30, "3.0GB"}, {-1, "-0.0KB"}};
    for (const auto& c : sizes) EXPECT_EQ(DownloadRowText::sizeText(c.bytes), c.text) << c.bytes;
}

TEST_F(FileDownloadTest, RateAndTimeLeftAreMeasuredOnTheClock) {
    struct Case {
        std::int64_t length;
        std::int64_t received;
        const char* expected;
    } cases[] = {
        // 2 % of 40 MB after 6 s: too little to estimate.
        {40'000'000, 800'000, "781.2KB/38.1MB "},
        {40'000'000, 1'100'000, "1.0MB/38.1MB 3m"},
        // 1 200 000 bytes in 6 s is 200 000 bytes a second.
        {10'200'000, 1'200'000, "1.1MB/9.7MB 45s"},
        {31'200'000, 1'200'000, "1.1MB/29.8MB 2m"},
        {1'461'200'000, 1'200'000, "1.1MB/1.4GB 2hr"},
        // Less than a second left still shows one.
        {1'000'000, 999'920, "976.5KB/976.6KB 1s"},
    };
    // Time left is the missing bytes over the measured rate. For 10200000 bytes, 9000000 are
    // missing at 200000 a second, which gives 45 s; for 31200000 it is 150 s, shown as "2m". At
    // 1100000 of 40000000, or 2.75 %, the estimate already appears: 38900000 over 183333 is 212 s,
    // shown as "3m". The last case misses 80 bytes and still shows a second.
    for (const auto& c : cases) {
        DownloadProgressCell cell;
        auto job = heldJob();
        cell.showDownload(*job);
        job->didReceiveResponse(response(c.length));
        loop.advance(6);
        job->didReceiveData(std::string(static_cast<size_t>(c.received), 'x'));
        EXPECT_EQ(cell.mbDownloaded().text, c.expected) << c.length << " " << c.received;
        EXPECT_FLOAT_EQ(cell.progress(), static_cast<float>(c.received) / c.length);
        job->cancel();
    }
}

TEST_F(FileDownloadTest, TheRateIsMeasuredOverWindowsOfTenOrThirtySeconds) {
    struct Case {
        std::int64_t length;
        bool newWindowAtTwelveSeconds;
    } cases[] = {
        {20'000'000, true},    // 94 s left: windows of 10 s
        {100'000'000, false},  // 494 s left: windows of 30 s
    };
    // The time left at the first reading sets the window: 18800000 bytes at 200000 a second are 94
    // s, and 98800000 are 494 s. Twelve seconds after the start, the window of 10 s is over and
    // that of 30 s is not.
    for (const auto& c : cases) {
        auto job = heldJob();
        job->didReceiveResponse(response(c.length));
        double start = loop.now();
        loop.advance(6);
        job->didReceiveData(std::string(1'200'000, 'x'));  // 200 000 bytes a second
        // The first reading gives a rate after 6 s, before either window has ended, so the row
        // need not wait for a full window to show a time.
        EXPECT_DOUBLE_EQ(job->bps(), 200'000);
        loop.advance(6);
        job->didReceiveData(std::string(2'400'000, 'x'));  // 300 000 a second over 12 s
        if (c.newWindowAtTwelveSeconds) {
            EXPECT_DOUBLE_EQ(job->bps(), 300'000);
            // A new window starts from the present count and time, so the next rate leaves out the
            // 3600000 bytes before it. The times can be compared exactly because the virtual clock
            // stands still between advances.
            EXPECT_EQ(job->bytesSinceTime(), 3'600'000);
            EXPECT_EQ(job->startTime(), loop.now());
        } else {
            // Until the window ends the old rate stays, although 3600000 bytes in 12 s would
            // already give 300000.
            EXPECT_DOUBLE_EQ(job->bps(), 200'000);
            EXPECT_EQ(job->bytesSinceTime(), 0);
            EXPECT_EQ(job->startTime(), start);
        }
        job->cancel();
    }
}

TEST_F(FileDownloadTest, TheRowIsRefreshedByAmountReceived) {
    struct Case {
        std::int64_t length;
        std::int64_t every;  // bytes between refreshes, in whole chunks of 1000
    } cases[] = {
        {10'485'760, 11'000},    // a thousandth of the file
        {500'000'000, 103'000},  // at most 100 KiB apart
    };
    for (const auto& c : cases) {
        DownloadProgressCell cell;
        auto job = heldJob();
        cell.showDownload(*job);
        std::vector<std::int64_t> refreshedAt;
        cell.onChange = [&] { refreshedAt.push_back(job->totalBytes()); };
        job->didReceiveResponse(response(c.length));
        // A thousandth of 10485760 is 10485.76 bytes, which chunks of 1000 first pass at 11000.
        // For 500000000 it would be 500000, so the limit of 102400 applies and is passed at
        // 103000.
        for (int i = 0; i < 350; ++i) job->didReceiveData(std::string(1000, 'x'));
        ASSERT_FALSE(refreshedAt.empty());
        // The refreshes fall on exact multiples because the count starts again at each one.
        // Measured from the start of the file, the second would come at 21000 and not at 22000.
        // The response by itself causes no refresh, or the first entry would be 0.
        for (size_t k = 0; k < refreshedAt.size(); ++k)
            EXPECT_EQ(refreshedAt[k], static_cast<std::int64_t>(k + 1) * c.every) << c.length;
        EXPECT_EQ(refreshedAt.size(), static_cast<size_t>(350'000 / c.every));
        // The callback refers to the list and the job, which are destroyed before the cell.
        // Clearing it here also keeps the cancel below from calling it.
        cell.onChange = nullptr;
        job->cancel();
    }
}

TEST_F(FileDownloadTest, CountsPastTwoGibibytes) {
    // Resume a file at 3 000 000 000 bytes: the answer carries the last 100.
    std::ofstream(docs / "huge.bin") << "start";
    DownloadProgressCell cell;
    // The file on disk holds 5 bytes, yet the job counts from the 3000000000 it was given, a value
    // too large for a signed 32-bit integer. The final content shows that the new bytes are
    // appended to what the file holds.
    auto job = heldJob("huge.bin", 3'000'000'000);
    cell.showDownload(*job);
    EXPECT_EQ(job->totalBytes(), 3'000'000'000);
    // The answer announces 100 bytes, while the file's length has to come from the total in
    // Content-Range: 3000000000 + 100 = 3000000100.
    UrlResponse partial = response(100, 206);
    partial.headers.set("Content-Range", "bytes 3000000000-3000000099/3000000100");
    job->didReceiveResponse(partial);
    job->didReceiveData(std::string(100, 'z'));
    EXPECT_EQ(job->totalBytes(), 3'000'000'100);
    EXPECT_EQ(job->filelength(), 3'000'000'100);
    // Both sides stand for 3000000100 bytes: over 1048576 that is 2861.0 MB for the received part,
    // and over 1073741824 it is 2.8 GB for the total. The text ends in a space because no time is
    // shown.
    EXPECT_EQ(cell.mbDownloaded().text, "2861.0MB/2.8GB ");
    EXPECT_FLOAT_EQ(cell.progress(), 1.0f);
    job->didFinishLoading();
    EXPECT_EQ(job->status(), FileDownload::kComplete);
    EXPECT_EQ(read("huge.bin"), "start" + std::string(100, 'z'));
}

TEST_F(FileDownloadTest, DownloadsOverFtpAndResumesWithARestartOffset) {
    const std::string song = test::fileBytes(0, 300'000);
    const std::string movie = test::fileBytes(0, 1'000'000);
    auto ftp = startFtp({{"song.mp3", song}, {"stall-movie.mp4", movie}});
    ASSERT_GT(ftp->port(), 0);

    auto whole = makeJob();
    whole->downloadURL(ftp->url("/song.mp3"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForEnd(*whole));
    EXPECT_EQ(whole->status(), FileDownload::kComplete) << whole->message();
    EXPECT_EQ(whole->fileName(), "song.mp3");
    EXPECT_EQ(whole->filelength(), 300'000);
    EXPECT_TRUE(read("song.mp3") == song);

    DownloadProgressCell cell;
    auto resumed = makeJob();
    cell.showDownload(*resumed);
    resumed->downloadURL(ftp->url("/stall-movie.mp4"), std::nullopt, std::nullopt, std::nullopt);
    // The FTP server stops by itself at this count for names starting with "stall-", so the pause
    // falls on a known byte without the gate.
    ASSERT_TRUE(loop.waitUntil([&] { return resumed->totalBytes() == kFtpStallAt; }, 30));
    resumed->pause();
    EXPECT_EQ(fs::file_size(docs / "stall-movie.mp4"), kFtpStallAt);
    EXPECT_EQ(cell.mbDownloaded().text, "390.6KB/976.6KB Paused");
    resumed->resume();
    ASSERT_TRUE(waitForEnd(*resumed));
    EXPECT_EQ(resumed->status(), FileDownload::kComplete) << resumed->message();
    // One entry means that the first transfers of both files sent no restart and that the resume
    // sent exactly one, at the 400000 bytes already saved.
    EXPECT_EQ(ftp->restartOffsets(), std::vector<std::int64_t>{kFtpStallAt});
    EXPECT_EQ(resumed->fileName(), "stall-movie.mp4");
    EXPECT_EQ(resumed->totalBytes(), 1'000'000);
    EXPECT_EQ(resumed->filelength(), 1'000'000);
    EXPECT_TRUE(read("stall-movie.mp4") == movie);
    EXPECT_FALSE(fs::exists(docs / "stall-movie-1.mp4"));
}

TEST_F(FileDownloadTest, AFileMissingOnTheFtpServerFailsAndLeavesNothing) {
    // Another file is served, so the server is up and its folder is not empty: the failure comes
    // from the missing name alone.
    auto ftp = startFtp({{"present.mp4", "x"}});
    ASSERT_GT(ftp->port(), 0);
    DownloadProgressCell cell;
    auto job = makeJob();
    cell.showDownload(*job);
    job->downloadURL(ftp->url("/absent.mp4"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForEnd(*job));
    EXPECT_EQ(job->status(), FileDownload::kFailed);
    EXPECT_EQ(cell.message().text,
              "Download failed: The requested file does not exist on the server.");
    EXPECT_EQ(fs::directory_iterator(docs.path()), fs::directory_iterator());
}

}  // namespace
}  // namespace md
