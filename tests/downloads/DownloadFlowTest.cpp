/*
 * Drives the download flow against a real HTTP server on the loopback interface, with a virtual
 * main loop, a recording UI and a host that notes its calls. A question lands in ui.shown, the
 * test answers it through the recorded callback, and the flow starts a job or acts on the link. A
 * refresh one second later drops ended jobs, gives their places to queued addresses and chimes
 * when the list runs empty. Posted work and timers wait until a test pumps the loop, so checks
 * made before and after pumping see different states.
 */
#include "downloads/DownloadFlow.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/BuildSettings.h"
#include "base/Hints.h"
#include "base/SettingsKeys.h"
#include "downloads/DownloadFlowHost.h"
#include "downloads/DownloadProgressCell.h"
#include "files/CurrentDirectory.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/UrlLoader.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

// Counts the flow's calls or keeps their arguments, and reports the background state that a test
// has set. It does not call back into the flow, so it starts nothing by itself.
struct FakeFlowHost final : DownloadFlowHost {
    void adjustControls() override { ++controlAdjustments; }
    void updateStatusView() override { ++statusViewUpdates; }
    void updateDownloadingTable() override { ++downloadingTableRedraws; }
    void updateDownloadsTable() override { ++folderRereads; }
    void setDownloadsBusy(bool value) override { busy = value; }
    void incrementFilesBadge() override { ++filesBadge; }
    void setCurrentTabAsked() override { ++tabAsked; }
    void loadInCurrentTab(const UrlRequest& request) override { loaded.push_back(request); }
    void removeLinkFromCurrentTab(const std::string& link) override {
        removedLinks.push_back(link);
    }
    void presentSaveAsDialog() override { ++saveAsDialogs; }
    bool applicationInBackground() const override { return background; }
    void incrementApplicationBadge() override { ++applicationBadge; }

    int controlAdjustments = 0;
    int statusViewUpdates = 0;
    int downloadingTableRedraws = 0;
    int folderRereads = 0;
    // Holds the last value the flow reported, not a count.
    bool busy = false;
    int filesBadge = 0;
    int tabAsked = 0;
    std::vector<UrlRequest> loaded;
    std::vector<std::string> removedLinks;
    int saveAsDialogs = 0;
    bool background = false;
    int applicationBadge = 0;
};

class DownloadFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.server().Get(R"(/media/(.*))", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(test::fileBytes(0, 2000), "audio/mpeg");
        });
        // A job on this address stays unfinished until the gate opens, which gives tests a running
        // download for as long as they need one.
        server.server().Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            gate.wait();
            res.set_content("late", "text/plain");
        });
        ASSERT_TRUE(server.start());
    }
    // Handlers still blocked in /hold have to return before the server's threads can end, and the
    // server is destroyed after this.
    void TearDown() override { gate.open(); }

    // The most recent download question.
    const Choice* lastSheet() const {
        // Searches from the newest entry, because alerts and hints land in the same list: after
        // the very first question the last entry is the terms, not the sheet. The result points
        // into ui.shown, so it should not be kept once that list changes.
        for (auto it = ui.shown.rbegin(); it != ui.shown.rend(); ++it)
            if (it->style == Choice::Style::Sheet && it->tag == DownloadFlow::kDownloadSheetTag)
                return &*it;
        return nullptr;
    }
    // Answers through the sheet's own callback. Every button except the cancel button gets index
    // 0, so the flow has to tell Save, Copy and Open apart by title. A sheet stays in ui.shown
    // after an answer and can be answered again.
    void answerSheet(const std::string& button) {
        const Choice* sheet = lastSheet();
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_TRUE(sheet);
        ChoiceAnswer answer;
        answer.tag = sheet->tag;
        answer.button = button;
        answer.index = button == sheet->cancelButton ? ChoiceAnswer::kCancel : 0;
        sheet->onAnswer(answer);
    }
    std::shared_ptr<FileDownload> heldDownload() {
        return flow.downloadURL(server.url("/hold"), std::nullopt, std::nullopt, std::nullopt);
    }
    // Paused, failed and complete jobs all count as done here, and addresses still queued are not
    // looked at. False means that something was still running when the time was up.
    bool waitForAll() {
        return loop.waitUntil(
            [&] {
                for (const auto& job : flow.activedownloads())
                    if (job->status() == FileDownload::kRunning) return false;
                return true;
            },
            30);
    }

    test::VirtualRunLoop loop;
    JsonSettingsStore settings;
    test::RecordingUI ui;
    Hints hints{settings, ui};
    CookieStore cookies{loop};
    HostTrust trust;
    test::TempDir docs;
    CurrentDirectory currentDir{docs.path()};
    // Handlers wait at the gate: it must outlive the server and its threads.
    test::Gate gate;
    test::LoopbackServer server;
    CurlUrlLoader loader{loop, cookies, trust};
    FakeFlowHost host;
    // Declared last because it is built from the members above: it is destroyed first, while the
    // loader, the loop and the host still exist.
    DownloadFlow flow{DownloadContext{loader, loop, loop, currentDir}, ui, settings, hints, host};
};

// Only web addresses are asked about. Nothing else leaves the application from here: the links
// that could (mail, phone, other handlers) only do so when the user activates them in the page.
TEST_F(DownloadFlowTest, AsksOnlyAboutWebAddressesThatAreNotBlocked) {
    struct Case {
        std::optional<std::string> url;
        bool asked;
    } cases[] = {
        {std::nullopt, false},
        {"", false},
        {"about:blank", false},
        {"about:config", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"blob:http://h/5f0e", false},
        {"javascript://h/%0aalert(1)//a.mp3", false},
        {"JavaScript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"file://h/a.mp3", false},
        {"pagelift:/download?href=x", false},
        {std::string(build::kOwnScheme) + ":start", false},
        {"mailto:someone@example.com", false},
        {"tel:+123", false},
        {"sms:+123", false},
        {"rtsp://h/live.mp4", false},
        {"magnet:?xt=urn:btih:0", false},
        {"mdx:http://h/a.mp4", false},
        {"no-scheme/a.mp4", false},
        {"http://www.netflix.com/movie.mp4", false},
        {"HTTP://example.com/a.mp4", true},
        {"https://example.com/a.mp4", true},
        {"ftp://example.com/a.mp4", true},
        {"ftps://example.com/a.mp4", true},
    };
    for (const auto& c : cases) {
        // Without this, the sheet of an earlier case would still be found by lastSheet().
        ui.shown.clear();
        ui.openedElsewhere.clear();
        flow.askToDownload(c.url, std::nullopt, std::nullopt, false);
        EXPECT_EQ(lastSheet() != nullptr, c.asked) << c.url.value_or("none");
        EXPECT_TRUE(ui.openedElsewhere.empty()) << c.url.value_or("none");
        // A refused address is passed over in silence, with neither an alert nor a hint.
        if (!c.asked) {
            EXPECT_TRUE(ui.shown.empty()) << c.url.value_or("none");
        }
    }
}

TEST_F(DownloadFlowTest, TheQuestionOffersOpenOnlyForNavigations) {
    // The last argument marks a navigation, and it is what adds Open to the buttons. The address,
    // referer and cookie are kept in the flow because the answer comes later.
    flow.askToDownload("http://h/a.mp4", "http://h/page", "c=1", false);
    const Choice* sheet = lastSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title, "http://h/a.mp4");
    EXPECT_EQ(sheet->buttons, (std::vector<std::string>{"Save", "Save As", "Copy"}));
    EXPECT_EQ(sheet->cancelButton, "Cancel");
    EXPECT_EQ(host.tabAsked, 1);
    EXPECT_EQ(flow.urlString(), "http://h/a.mp4");
    EXPECT_EQ(flow.referer(), "http://h/page");
    EXPECT_EQ(flow.cookie(), "c=1");

    flow.askToDownload("http://h/b.mp4", std::nullopt, std::nullopt, true);
    EXPECT_EQ(lastSheet()->buttons, (std::vector<std::string>{"Save", "Save As", "Copy", "Open"}));
    // The previous link's referer and cookie do not linger.
    EXPECT_EQ(flow.referer(), std::nullopt);
    EXPECT_EQ(flow.cookie(), std::nullopt);
}

TEST_F(DownloadFlowTest, TheTermsAreShownWithTheFirstQuestionOnly) {
    flow.askToDownload("http://h/a.mp4", std::nullopt, std::nullopt, false);
    // The sheet comes first and the terms after it, so back() is the hint.
    ASSERT_EQ(ui.shown.size(), 2u);
    const Choice& hint = ui.shown.back();
    EXPECT_EQ(hint.title, "Melodrift");
    EXPECT_EQ(hint.cancelButton, "Accept Terms");
    EXPECT_TRUE(hint.message.starts_with(
        "You can only use Melodrift to upload or download files where its rightful owner"));
    EXPECT_NE(hint.message.find("do not use Melodrift for files"), std::string::npos);

    // The terms were not answered in between: having been shown once is enough for them not to
    // come back.
    flow.askToDownload("http://h/b.mp4", std::nullopt, std::nullopt, false);
    EXPECT_EQ(ui.shown.size(), 3u);
    // Not after a restart either.
    Hints restarted(settings, ui);
    // The new flow and its new Hints share the settings store with the old ones, so that is where
    // the terms must be remembered.
    DownloadFlow again(DownloadContext{loader, loop, loop, currentDir}, ui, settings, restarted,
                       host);
    again.askToDownload("http://h/c.mp4", std::nullopt, std::nullopt, false);
    EXPECT_EQ(ui.shown.back().style, Choice::Style::Sheet);
}

TEST_F(DownloadFlowTest, TheAnswersSaveCopyOpenOrAskForAName) {
    // Without a pending link the answers do nothing.
    ChoiceAnswer early;
    early.tag = DownloadFlow::kDownloadSheetTag;
    early.button = "Save";
    // Calls the handler directly, since no sheet has been shown whose callback could be used.
    flow.clickedButtonAtIndex(early);
    loop.runPending();
    EXPECT_TRUE(flow.activedownloads().empty());

    std::string url = server.url("/media/tune.mp3");
    // Asked as a navigation, so that Open is among the buttons for the later answers.
    flow.askToDownload(url, "http://page/", "c=1", true);
    answerSheet("Save");
    EXPECT_EQ(host.filesBadge, 0) << "the badge counts completed downloads, not questions";
    EXPECT_TRUE(flow.activedownloads().empty());  // posted, not run yet
    loop.runPending();
    ASSERT_EQ(flow.activedownloads().size(), 1u);
    auto saved = flow.activedownloads().front();
    EXPECT_EQ(saved->urlString(), url);
    EXPECT_EQ(saved->referer(), "http://page/");
    EXPECT_EQ(saved->preferredName(), std::nullopt);
    EXPECT_TRUE(host.busy);

    // The link stays pending after an answer, so Copy, Open and Save As still act on the address
    // that was already saved.
    answerSheet("Copy");
    EXPECT_EQ(ui.pasteboard, url);

    answerSheet("Open");
    ASSERT_EQ(host.loaded.size(), 1u);
    EXPECT_EQ(host.loaded[0].url, url);
    EXPECT_EQ(host.loaded[0].headers.get("Referer"), "http://page/");
    EXPECT_EQ(host.loaded[0].headers.get("Cookie"), "c=1");
    EXPECT_EQ(host.loaded[0].cachePolicy, CachePolicy::ReloadIgnoringCacheData);
    EXPECT_EQ(host.loaded[0].timeoutSeconds, 60);

    answerSheet("Save As");
    EXPECT_EQ(host.saveAsDialogs, 1);
    // Adds its job at once, unlike Save, whose job appears after a turn of the loop.
    flow.doDownloadWithFileName("clip");
    EXPECT_EQ(host.filesBadge, 0);
    ASSERT_EQ(flow.activedownloads().size(), 2u);
    EXPECT_EQ(flow.activedownloads().back()->preferredName(), "clip");

    answerSheet("Cancel");
    // Gives a posted download the chance to start, so the unchanged count really means that Cancel
    // started nothing.
    loop.runPending();
    EXPECT_EQ(flow.activedownloads().size(), 2u);

    ASSERT_TRUE(waitForAll());
    // The name was given without an extension, and the file gets ".mp3", which fits both the
    // address and the served type.
    EXPECT_EQ(flow.activedownloads().back()->fileName(), "clip.mp3");
    loop.runPending();
    // Both jobs fetched the same address, so its link is removed twice, once for each completed
    // download.
    EXPECT_EQ(host.removedLinks, (std::vector<std::string>{url, url}));
    EXPECT_EQ(host.filesBadge, 2);

    // A failed Save adds nothing to the badge.
    flow.askToDownload("http://127.0.0.1:1/x.mp3", std::nullopt, std::nullopt, false);
    // Nothing is expected to listen on port 1 of the loopback address, so the job fails without
    // leaving the machine.
    answerSheet("Save");
    loop.runPending();
    ASSERT_TRUE(waitForAll());
    loop.runPending();
    EXPECT_EQ(host.filesBadge, 2);
}

TEST_F(DownloadFlowTest, FiveActiveJobsRefuseTheNextQuestionUntilOneIsCancelled) {
    // Paused jobs keep their places: these five reach the limit although none of them is running.
    for (int i = 0; i < 5; ++i) heldDownload()->pause();
    flow.askToDownload("http://h/a.mp4", std::nullopt, std::nullopt, false);
    EXPECT_EQ(lastSheet(), nullptr);
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().title, "Download");
    EXPECT_EQ(ui.shown.back().message, "Sorry, you can only have 5 simultaneous downloads.");
    EXPECT_EQ(ui.shown.back().cancelButton, "OK");

    DownloadProgressCell cell;
    cell.showDownload(*flow.activedownloads().front());
    // Cancelling ends the job but leaves it in the list. Its place becomes free when the refresh
    // removes it a second later, hence five jobs before the advance and four after it.
    cell.cancelDownload();
    EXPECT_EQ(flow.activedownloads().size(), 5u);
    loop.advance(1);
    EXPECT_EQ(flow.activedownloads().size(), 4u);
    flow.askToDownload("http://h/a.mp4", std::nullopt, std::nullopt, false);
    EXPECT_NE(lastSheet(), nullptr);

    // A direct download is not limited; a batch waits for free places.
    flow.downloadURL(server.url("/media/x.mp3"), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(flow.activedownloads().size(), 5u);
    flow.batchDownload({server.url("/media/y.mp3"), server.url("/media/z.mp3")}, std::nullopt,
                       std::nullopt, std::nullopt);
    // Four paused jobs and the direct download fill the five places, so both batch addresses have
    // to queue.
    EXPECT_EQ(flow.activedownloads().size(), 5u);
    EXPECT_EQ(flow.queuedDownloads(), 2u);
}

TEST_F(DownloadFlowTest, BatchesAreNumberedFromTheBaseName) {
    // Several addresses get the base name with a number counted from 1, a single one gets the base
    // name alone, and without a base name the files keep the names from their addresses.
    struct Case {
        std::vector<std::string> paths;
        std::optional<std::string> base;
        std::vector<std::string> names;
    } cases[] = {
        {{"/media/a.mp3", "/media/b.mp3", "/media/c.mp3"},
         "Song",
         {"Song-1.mp3", "Song-2.mp3", "Song-3.mp3"}},
        {{"/media/one.mp3"}, "Single", {"Single.mp3"}},
        {{"/media/p.mp3", "/media/q.mp3"}, std::nullopt, {"p.mp3", "q.mp3"}},
        {{}, "Nothing", {}},
    };
    // Collected through the observer, because the flow's own list loses jobs once they have ended.
    // Holding them here keeps their status and names readable.
    std::vector<std::shared_ptr<FileDownload>> created;
    flow.setJobObserver([&](const std::shared_ptr<FileDownload>& job) { created.push_back(job); });
    for (const auto& c : cases) {
        created.clear();
        std::vector<std::string> urls;
        for (const auto& path : c.paths) urls.push_back(server.url(path));
        flow.batchDownload(urls, "http://list/", std::nullopt, c.base);
        // For the empty batch no job is created, so the condition holds at once.
        ASSERT_TRUE(loop.waitUntil(
            [&] {
                return std::none_of(created.begin(), created.end(), [](const auto& job) {
                    return job->status() == FileDownload::kRunning;
                });
            },
            30));
        std::vector<std::string> names;
        for (const auto& job : created) {
            EXPECT_EQ(job->status(), FileDownload::kComplete);
            EXPECT_EQ(job->referer(), "http://list/");
            names.push_back(job->fileName());
        }
        // The comparison includes the order: jobs are created in the order of the addresses.
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(DownloadFlowTest, ALongBatchRunsAtMostFiveJobsAtOnceInOrder) {
    std::vector<std::shared_ptr<FileDownload>> created;
    flow.setJobObserver([&](const std::shared_ptr<FileDownload>& job) { created.push_back(job); });
    std::vector<std::string> urls;
    for (int i = 0; i < 12; ++i)
        urls.push_back(server.url("/media/seg" + std::to_string(i) + ".ts"));
    flow.batchDownload(urls, std::nullopt, std::nullopt, "Part");
    size_t mostActive = 0;
    // Twelve addresses fill the five places three times, with 5, 5 and 2 jobs. Ten rounds leave
    // room for that, and a queue that does not drain ends the loop and fails the checks below.
    for (int round = 0; round < 10 && created.size() + flow.queuedDownloads() > 0; ++round) {
        // Sampled before waiting, while the jobs that have just taken the free places are still in
        // the list.
        mostActive = std::max(mostActive, flow.activedownloads().size());
        ASSERT_TRUE(waitForAll());
        if (flow.queuedDownloads() == 0) break;
        // The one-second refresh frees the places of the ended jobs for the queue.
        loop.advance(DownloadFlow::kRefreshDelaySeconds);
    }
    // Equality checks both sides: the limit is not exceeded, and the free places are really used.
    EXPECT_EQ(mostActive, DownloadFlow::kMaxActiveDownloads);
    EXPECT_EQ(flow.queuedDownloads(), 0u);
    ASSERT_EQ(created.size(), 12u);
    for (size_t i = 0; i < created.size(); ++i) {
        EXPECT_EQ(created[i]->status(), FileDownload::kComplete);
        // The number is the position in the whole batch, not in a group of five: the sixth address
        // becomes "Part-6.ts" although it had to queue.
        EXPECT_EQ(created[i]->fileName(), "Part-" + std::to_string(i + 1) + ".ts");
    }
}

TEST_F(DownloadFlowTest, OneChimeWhenTheLastJobEnds) {
    // Off unless it is set, as the next test relies on. With the application in the background as
    // well, the end also raises the application badge.
    settings.setBool(keys::kSoundWhenDone, true);
    host.background = true;
    auto held = heldDownload();
    flow.downloadURL(server.url("/media/a.mp3"), std::nullopt, std::nullopt, std::nullopt);
    flow.downloadURL(server.url("/media/b.mp3"), std::nullopt, std::nullopt, std::nullopt);
    // Positions 1 and 2 are the two short downloads: the list keeps the order of creation, with
    // the held job first, and ended jobs stay in it until the refresh.
    ASSERT_TRUE(loop.waitUntil(
        [&] {
            return flow.activedownloads()[1]->status() == FileDownload::kComplete &&
                   flow.activedownloads()[2]->status() == FileDownload::kComplete;
        },
        30));
    EXPECT_TRUE(ui.idleTimerDisabled);
    // Both finished within the same second; one is still running: no chime yet.
    loop.advance(1);
    EXPECT_EQ(flow.activedownloads().size(), 1u);
    EXPECT_TRUE(ui.sounds.empty());
    EXPECT_TRUE(host.busy);

    // A cancelled job counts as ended too. The chime depends on the list running empty at a
    // refresh, not on how the last job ended.
    held->cancel();
    loop.advance(1);
    EXPECT_TRUE(flow.activedownloads().empty());
    EXPECT_EQ(ui.sounds,
              (std::vector<std::string>{DownloadFlow::kVibrateSound, DownloadFlow::kChimeSound}));
    // One for the whole run, not one for each of the three jobs.
    EXPECT_EQ(host.applicationBadge, 1);
    EXPECT_FALSE(ui.idleTimerDisabled);
    EXPECT_FALSE(host.busy);
    // A refresh that removes nothing does not chime again.
    flow.updateActiveDownloadsTable();
    EXPECT_EQ(ui.sounds.size(), 2u);
}

TEST_F(DownloadFlowTest, NoChimeAndNoBadgeWithTheSoundSwitchedOff) {
    // The conditions match the test above, background and a completed download, so the setting is
    // what holds back the sound and the badge.
    host.background = true;
    flow.downloadURL(server.url("/media/a.mp3"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForAll());
    loop.advance(1);
    EXPECT_TRUE(flow.activedownloads().empty());
    EXPECT_TRUE(ui.sounds.empty());
    EXPECT_EQ(host.applicationBadge, 0);
}

TEST_F(DownloadFlowTest, TheRefreshRedrawsThroughTheMainThreadAndDropsEndedJobsOnly) {
    auto paused = heldDownload();
    paused->pause();
    auto failed =
        flow.downloadURL("http://127.0.0.1:1/x.mp3", std::nullopt, std::nullopt, std::nullopt);
    // Returns once the second job has failed, because the paused one does not count as running.
    ASSERT_TRUE(waitForAll());
    EXPECT_EQ(failed->status(), FileDownload::kFailed);
    // Taken before the advance, as starting and pausing the jobs may already have caused redraws.
    // What matters is that the refresh adds to it.
    int redraws = host.downloadingTableRedraws;
    loop.advance(1);
    // The failed job keeps its row until the user removes or retries it; it holds no place
    // among the running ones.
    EXPECT_EQ(flow.activedownloads(), (DownloadFlow::Jobs{paused, failed}));
    // Two rows but one unfinished job: the paused one counts, the failed one does not.
    EXPECT_EQ(flow.unfinishedDownloads(), 1u);
    EXPECT_GT(host.downloadingTableRedraws, redraws);
    EXPECT_GT(host.controlAdjustments, 0);
    EXPECT_GT(host.statusViewUpdates, 0);
    // Like a cancel, this takes effect on the list at the next refresh.
    failed->remove();
    loop.advance(1);
    EXPECT_EQ(flow.activedownloads(), DownloadFlow::Jobs{paused});
}

TEST_F(DownloadFlowTest, AFileIsBusyOnlyInTheFolderItsJobWritesTo) {
    flow.downloadURL(server.url("/media/Clip.mp3"), std::nullopt, std::nullopt, std::nullopt);
    // Still in the list until the next refresh, and busy meanwhile.
    ASSERT_TRUE(waitForAll());
    // The name is compared without regard to case: the job writes "Clip.mp3" and the question is
    // about "clip.MP3".
    EXPECT_TRUE(flow.isBusy(docs.path(), "clip.MP3"));
    EXPECT_FALSE(flow.isBusy(docs / "other", "Clip.mp3"));
    EXPECT_FALSE(flow.isBusy(docs.path(), "other.mp3"));
}

TEST_F(DownloadFlowTest, ThePauseButtonCarriesOneActionAtATime) {
    auto job = heldDownload();
    DownloadProgressCell cell;
    cell.showDownload(*job);
    // Row and job point at each other, so each has to clear the other's pointer when it goes away
    // or moves on.
    EXPECT_EQ(job->tableviewCell(), &cell);
    // The row shows the last part of the address, not the whole of it.
    EXPECT_EQ(cell.url().text, "hold");
    EXPECT_TRUE(cell.message().hidden);

    // Each press switches between paused and running, and the image shows what the next press
    // would do: a paused job carries the resume image.
    struct Step {
        int status;
        const char* image;
    } steps[] = {
        {FileDownload::kPaused, DownloadProgressCell::kResumeImage},
        {FileDownload::kRunning, DownloadProgressCell::kPauseImage},
        {FileDownload::kPaused, DownloadProgressCell::kResumeImage},
    };
    for (const auto& step : steps) {
        cell.pressPauseButton();
        EXPECT_EQ(job->status(), step.status);
        EXPECT_EQ(cell.pauseButton().image, step.image);
        EXPECT_FALSE(cell.cancelButton().hidden);
        EXPECT_TRUE(cell.message().hidden);
    }

    cell.cancelDownload();
    // The message takes the place of both buttons, since an ended job can be neither paused nor
    // cancelled.
    EXPECT_EQ(cell.message().text, "Cancelled");
    EXPECT_FALSE(cell.message().hidden);
    EXPECT_TRUE(cell.cancelButton().hidden);
    EXPECT_TRUE(cell.pauseButton().hidden);

    // A table gives a used row to another job, so the link is cut on both sides and the message
    // and buttons return to their starting state.
    cell.prepareForReuse();
    EXPECT_EQ(job->tableviewCell(), nullptr);
    EXPECT_EQ(cell.filedownload(), nullptr);
    EXPECT_TRUE(cell.message().hidden);
    EXPECT_FALSE(cell.cancelButton().hidden);

    // Whichever of row and job goes first unlinks the other.
    {
        // This row is destroyed while the job lives on. If its destructor did not unlink it, the
        // job would keep a pointer to a row that no longer exists.
        DownloadProgressCell shortLived;
        shortLived.showDownload(*job);
    }
    EXPECT_EQ(job->tableviewCell(), nullptr);
    cell.showDownload(*job);
    loop.advance(1);  // the refresh drops the cancelled job
    // The flow's list shared ownership of the job until the refresh above. This drops the
    // remaining reference, and the destroyed job has to clear the pointer in the row.
    job.reset();
    EXPECT_EQ(cell.filedownload(), nullptr);
}

}  // namespace
}  // namespace md
