/*
 * Drives downloads through the main screen, with bytes from a loopback server, prompts recorded in
 * ui.shown and time moved by the test's run loop. A test starts a download by answering the
 * recorded sheet or by calling downloadURL() directly, then lets waitForAll() turn the loop until
 * no job runs. What happens after that, such as an ended job leaving the list, needs
 * loop.advance() or loop.runPending().
 */
#include "app/MainViewController.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/MainAppDelegate.h"
#include "base/SettingsKeys.h"
#include "downloads/DownloadProgressCell.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/Paths.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/FakeAppServices.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempPaths.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

class MainViewControllerDownloadsTest : public ::testing::Test, protected test::FakeAppServices {
  protected:
    void SetUp() override {
        // Any name under /media/ gets the same 1000 bytes as video/quicktime. The addresses carry
        // no extension, yet the tests expect .mov on the saved files.
        server.server().Get(R"(/media/(.*))",
                            [this](const httplib::Request& req, httplib::Response& res) {
                                requests.add(req);
                                res.set_content(test::fileBytes(0, 1000), "video/quicktime");
                            });
        ASSERT_TRUE(server.start());
    }

    // Searches from the newest prompt back, because answered sheets stay in ui.shown and a test
    // may ask more than once. The result points into that list, and is null when no download sheet
    // was shown.
    const Choice* sheet() const {
        for (auto it = ui.shown.rbegin(); it != ui.shown.rend(); ++it)
            if (it->tag == DownloadFlow::kDownloadSheetTag && it->style == Choice::Style::Sheet)
                return &*it;
        return nullptr;
    }
    // Plays the user's tap by calling the prompt's own callback. Every button but the cancel one
    // gets index 0, so "Save" and "Save As" differ only in the title passed on.
    void answer(const Choice& choice, const std::string& button,
                std::vector<std::string> texts = {}) {
        ChoiceAnswer a;
        a.tag = choice.tag;
        a.button = button;
        a.index = button == choice.cancelButton ? ChoiceAnswer::kCancel : 0;
        a.texts = std::move(texts);
        choice.onAnswer(a);
    }
    // Any status but kRunning counts as ended, a failure included, and so does an empty list. A
    // true result therefore doesn't prove success; the tests check the files, badge or status
    // afterwards. It is false after 30 seconds.
    bool waitForAll() {
        return loop.waitUntil(
            [&] {
                return std::none_of(
                    screen.activedownloads().begin(), screen.activedownloads().end(),
                    [](const auto& job) { return job->status() == FileDownload::kRunning; });
            },
            30);
    }

    // The order matters: each member is built from ones above it, and destruction runs in reverse.
    // The screen goes before the app it refers to, and the server stops before the request log its
    // handler writes to.
    test::TempDir home;
    test::TempPaths paths{home.path()};
    JsonSettingsStore settings;
    test::RecordingUI ui;
    MainAppDelegate app{paths, settings, ui};
    test::RequestLog requests;
    test::LoopbackServer server;
    MainViewController screen{app, services};
};

TEST_F(MainViewControllerDownloadsTest, SaveAndSaveAsLandInTheCurrentFolderAndRaiseTheBadge) {
    std::string url = server.url("/media/video");
    screen.askToDownload(url, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(sheet());
    answer(*sheet(), "Save");
    loop.runPending();
    EXPECT_TRUE(screen.busyDownloading());

    screen.askToDownload(url, std::nullopt, std::nullopt, false);
    answer(*sheet(), "Save As");
    // "Save As" doesn't start the download yet but raises a second prompt with a text field for
    // the name, which is now the newest one.
    const Choice& prompt = ui.shown.back();
    ASSERT_EQ(prompt.textFields.size(), 1u);
    // The name starts as the address gives it.
    EXPECT_EQ(prompt.textFields[0].text, "video");
    // The typed name has no extension either; the file is looked for below as clip.mov.
    answer(prompt, prompt.buttons.front(), {"clip"});

    ASSERT_TRUE(waitForAll());
    // The badge counts the downloads that completed.
    EXPECT_EQ(screen.downloadBadge(), 2);
    // Both landed in the current folder. The first may have left the list already: an ended
    // job goes at the list's next update, which the second one's start may be.
    EXPECT_EQ(test::TempDir::read(app.documentsDirectory() + "/video.mov"),
              test::fileBytes(0, 1000));
    EXPECT_EQ(test::TempDir::read(app.documentsDirectory() + "/clip.mov"),
              test::fileBytes(0, 1000));
    ASSERT_FALSE(screen.activedownloads().empty());
    EXPECT_EQ(screen.activedownloads().back()->fileName(), "clip.mov");
    EXPECT_EQ(screen.activedownloads().back()->path(), app.documentsDirectory());
    // Both went out as the tabs present themselves, so the site sees one browser.
    ASSERT_EQ(requests.all().size(), 2u);
    for (const auto& seen : requests.all())
        EXPECT_EQ(seen.get_header_value("User-Agent"), test::FakeWebViewFactory::kUserAgent);

    // While the files pane is shown the badge stays as it is.
    screen.updateUI(MainViewController::kFilesMode);
    screen.askToDownload(url, std::nullopt, std::nullopt, false);
    answer(*sheet(), "Save");
    loop.runPending();
    ASSERT_TRUE(waitForAll());
    // The third download completed as well, but with the files pane in front the count stays at 2.
    EXPECT_EQ(screen.downloadBadge(), 2);
}

TEST_F(MainViewControllerDownloadsTest, TheChimeRaisesTheIconBadgeInTheBackground) {
    settings.setBool(keys::kSoundWhenDone, true);
    screen.setApplicationInBackground(true);
    screen.downloadURL(server.url("/media/a"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForAll());
    // An ended job stays listed for a second, so the list is empty only after this step.
    loop.advance(1);
    EXPECT_TRUE(screen.activedownloads().empty());
    // Checks the screen's own count and the one that reached the UI, which could differ if it were
    // not passed on.
    EXPECT_EQ(screen.applicationBadge(), 1);
    EXPECT_EQ(ui.badge, 1);
    EXPECT_FALSE(screen.busyDownloading());
}

TEST_F(MainViewControllerDownloadsTest, AnEndedJobsRowKeepsItsMessageForASecondThenIsAFileRow) {
    screen.updateUI(MainViewController::kFilesMode);
    // Held weakly so that the test doesn't keep the job alive; expired() below then shows that the
    // last owner has let go.
    std::weak_ptr<FileDownload> job =
        screen.downloadURL(server.url("/media/video"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForAll());
    loop.runPending();
    ASSERT_EQ(job.lock()->status(), FileDownload::kComplete);
    const auto& files = screen.filesPane().files();
    auto listed = std::find_if(files.begin(), files.end(),
                               [](const FileInfo& file) { return file.name == "video.mov"; });
    ASSERT_NE(listed, files.end());
    size_t row = static_cast<size_t>(listed - files.begin());
    // Parses the view state anew on each call, so that later checks see the row as it is by then.
    auto rowState = [&] {
        return nlohmann::json::parse(screen.viewStateJson())["files"]["rows"][row];
    };

    DownloadProgressCell* cell = screen.progressCell(row);
    // The steps add up: the first look is at 0 s, the second at 0.9 s, both within the second for
    // which the message stays. The cell must be the same object each time.
    for (double step : {0.0, 0.9}) {
        SCOPED_TRACE(step);
        loop.advance(step);
        ASSERT_EQ(screen.progressCell(row), cell);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->filedownload(), job.lock().get());
        EXPECT_EQ(job.lock()->tableviewCell(), cell);
        EXPECT_EQ(cell->url().text, "video.mov");
        EXPECT_EQ(cell->message().text, "Download complete");
        EXPECT_FALSE(cell->message().hidden);
        EXPECT_TRUE(cell->pauseButton().hidden);
        EXPECT_EQ(rowState()["download"]["message"], "Download complete");
    }

    // The list refresh drops the job; its row lets go of it and the files table, redrawn, shows
    // the file.
    std::optional<bool> redrawnAsFileRow;
    // The pane's own handler is kept and called first, so the check sees the table after its
    // redraw. The optional stays empty if no redraw comes, which the comparison with true reports
    // as well.
    auto redrawPane = screen.filesPane().onChange;
    screen.filesPane().onChange = [&] {
        redrawPane();
        redrawnAsFileRow = screen.progressCell(row) == nullptr;
    };
    // Brings the total to 1.0 s, when the list refresh is due.
    loop.advance(0.1);
    loop.runPending();
    EXPECT_EQ(redrawnAsFileRow, true);
    EXPECT_TRUE(job.expired());
    // Read through the old pointer, so the cell object outlives its use by the row. Its link to
    // the job has to be cleared, as the job is gone by now.
    EXPECT_EQ(cell->filedownload(), nullptr);
    EXPECT_EQ(screen.progressCell(row), nullptr);
    EXPECT_FALSE(screen.filesPane().row(row).download);
    EXPECT_EQ(rowState()["title"], "video.mov");
    EXPECT_TRUE(rowState()["detail"].get<std::string>().starts_with("Date: "));
}

}  // namespace
}  // namespace md
