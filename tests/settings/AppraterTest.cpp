/*
 * Checks when the application asks to be rated and what each answer changes, on a virtual clock so
 * that weeks pass at once. A test launches through use(), which lets the worker finish and then
 * runs the loop; the question then shows up in the recording UI. Answers are given by button
 * title, and their effect is read from the settings, the opened addresses and whether later
 * launches ask again.
 */
#include "settings/Apprater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/SettingsKeys.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "settings/LockCover.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/FakeReachability.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

constexpr double kDay = 86'400;

struct Cover final : LockCover {
    bool lockCoverUp() const override { return up; }
    bool up = false;
};

// The rater is handed the members above it, so it is declared last: built after them and destroyed
// before them.
struct AppraterTest : ::testing::Test {
    test::VirtualRunLoop loop;
    JsonSettingsStore settings;
    test::RecordingUI ui;
    test::FakeReachability reachability;
    CookieStore cookies{loop};
    HostTrust trust;
    CurlUrlLoader loader{loop, cookies, trust};
    Cover cover;
    std::unique_ptr<Apprater> rater = make("https://store.example/review/APP_ID", "");

    std::unique_ptr<Apprater> make(std::string reviewPage, std::string probePage) {
        return std::make_unique<Apprater>(Apprater::Context{
            settings, loop, loop, ui, reachability, loader, cover, "2.0", "Melodrift",
            std::move(reviewPage), "https://store.example/melodrift", std::move(probePage)});
    }
    // `uses` launches, the first at the current time, the last `days` later.
    void use(int uses, double days) {
        // With one use the first launch is also the last, so the clock moves before it: use(1, 0)
        // is a launch right now, while use(21, 31) makes 20 launches, waits 31 days and makes one
        // more.
        for (int i = 0; i < uses; ++i) {
            if (i == uses - 1) loop.advance(days * kDay);
            rater->appLaunched();
            // The worker must be done first, so that whatever it posts to the loop is there for
            // runPending.
            rater->waitForWorker();
            loop.runPending();
        }
    }
    bool asked() const {
        // Looks through everything shown so far, so a test clears ui.shown before it checks for a
        // new question.
        for (const auto& choice : ui.shown)
            if (choice.tag == Apprater::kAlertTag) return true;
        return false;
    }
};

TEST_F(AppraterTest, TheQuestionComesAfterMoreThanTwentyUsesOverThirtyDays) {
    const struct {
        int uses;
        double days;
        bool asks;
    } cases[] = {{20, 31, false}, {21, 31, true}, {21, 29, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.uses) + " uses over " + std::to_string(c.days) + " days");
        // The settings outlive each case, so the version, first date and count of the previous one
        // must go.
        for (const char* key :
             {keys::kAppraterCurrentVersion, keys::kAppraterFirstUseDate, keys::kAppraterUseCount})
            settings.remove(key);
        ui.shown.clear();
        rater = make("https://store.example/review/APP_ID", "");
        use(c.uses, c.days);
        EXPECT_EQ(asked(), c.asks);
        EXPECT_EQ(settings.getInteger(keys::kAppraterUseCount), c.uses);
    }
}

TEST_F(AppraterTest, AnswersDecideWhetherItComesAgain) {
    use(21, 31);
    ASSERT_TRUE(asked());
    EXPECT_EQ(ui.last().title, "Rate Melodrift");
    EXPECT_EQ(ui.lastButtons(), (std::vector<std::string>{"Rate Melodrift", "Remind me later",
                                                          "Tell a friend", "No, Thanks"}));
    // Remind me later: not within a day, again after one.
    ui.tap("Remind me later");
    ui.shown.clear();
    // One second short of a day, 86,399 s, must stay silent; the single second added below
    // completes the 86,400.
    loop.advance(kDay - 1);
    use(1, 0);
    EXPECT_FALSE(asked());
    loop.advance(1);
    use(1, 0);
    ASSERT_TRUE(asked());
    // Tell a friend stores nothing: it comes again.
    ui.tap("Tell a friend");
    ASSERT_EQ(ui.openedElsewhere.size(), 1u);
    ui.shown.clear();
    use(1, 0);
    ASSERT_TRUE(asked());
    // Declined: never again for this version.
    ui.tap("No, Thanks");
    ui.shown.clear();
    // Both thresholds are passed again by far, so only the stored refusal keeps the question away.
    use(5, 400);
    EXPECT_FALSE(asked());
}

TEST_F(AppraterTest, RatingOpensTheReviewPageAndEndsTheQuestions) {
    use(21, 31);
    ui.tap("Rate Melodrift");
    EXPECT_EQ(ui.openedElsewhere, std::vector<std::string>{"https://store.example/review/APP_ID"});
    EXPECT_TRUE(settings.getBool(keys::kAppraterRatedCurrentVersion));
    ui.shown.clear();
    use(3, 10);
    EXPECT_FALSE(asked());
}

TEST_F(AppraterTest, ANewVersionCountsAfresh) {
    use(21, 31);
    ui.tap("Rate Melodrift");
    ui.shown.clear();
    // The stored version now differs from the running "2.0", so the next launch looks like the
    // first after an update.
    settings.setString(keys::kAppraterCurrentVersion, "1.0");
    use(1, 0);
    // The launch that notices the new version is itself counted as use 1.
    EXPECT_EQ(settings.getInteger(keys::kAppraterUseCount), 1);
    EXPECT_FALSE(settings.getBool(keys::kAppraterRatedCurrentVersion));
    EXPECT_EQ(settings.stringOrEmpty(keys::kAppraterCurrentVersion), "2.0");
    // 1 + 19 makes 20 uses, still one short although 31 days have passed; the next launch is the
    // 21st and asks.
    use(19, 31);
    EXPECT_FALSE(asked());
    use(1, 0);
    EXPECT_TRUE(asked());
}

TEST_F(AppraterTest, NeitherWithoutNetworkNorWithoutAReviewPageButCountingGoesOn) {
    reachability.route = false;
    use(25, 31);
    EXPECT_FALSE(asked());
    EXPECT_EQ(settings.getInteger(keys::kAppraterUseCount), 25);
    reachability.route = true;
    // The network is back and both thresholds are met, so the empty review page alone must hold
    // the question back.
    rater = make("", "");
    use(1, 0);
    EXPECT_FALSE(asked());
    EXPECT_EQ(settings.getInteger(keys::kAppraterUseCount), 26);
}

TEST_F(AppraterTest, TheQuestionWaitsForTheLockCoverAndGoesWithTheApplication) {
    cover.up = true;
    use(21, 31);
    EXPECT_FALSE(asked());
    cover.up = false;
    // The question held back appears at this call, without another launch.
    rater->lockCoverDown();
    ASSERT_TRUE(asked());
    // Leaving takes the question down: a late answer records nothing.
    Choice question = ui.last();
    rater->appWillResignActive();
    EXPECT_FALSE(rater->ratingAlertShown());
    ASSERT_TRUE(question.closer);
    EXPECT_TRUE(question.closer->isDone());
    // Calls the callback directly, like a tap that was already on its way; while the question
    // stood, this answer would have recorded a refusal.
    question.onAnswer(ChoiceAnswer{Apprater::kAlertTag, ChoiceAnswer::kCancel, "No, Thanks", {}});
    EXPECT_FALSE(settings.getBool(keys::kAppraterDeclinedToRate));
}

TEST_F(AppraterTest, UsesFromTwoThreadsAreAllCounted) {
    // No review page means no question, which leaves only the counting to test.
    rater = make("", "");
    auto launch = [this] {
        // Launches follow each other without waiting for the worker, so the two threads overlap.
        // An update lost between them would leave the count below 2 × 500 = 1000.
        for (int i = 0; i < 500; ++i) rater->appLaunched();
    };
    std::thread a(launch);
    std::thread b(launch);
    a.join();
    b.join();
    rater->waitForWorker();
    EXPECT_EQ(settings.getInteger(keys::kAppraterUseCount), 1000);
}

TEST_F(AppraterTest, TheTellAFriendMailKeepsItsTextWhole) {
    // Built without make(), which fixes the store address. This one holds "?", "&", "=", "%" and
    // "#", which would break the mail address if left unescaped.
    rater = std::make_unique<Apprater>(Apprater::Context{
        settings, loop, loop, ui, reachability, loader, cover, "2.0", "Melodrift",
        "https://store.example/r", "https://store.example/app?id=7&x=%41#top", ""});
    const std::string address = rater->tellAFriendAddress();
    EXPECT_EQ(
        address.rfind("mailto:?subject=You%20must%20get%20this%20Melodrift%20app%21&body=", 0), 0u);
    // One "&" only: between subject and body; the store address stays inside the body.
    EXPECT_EQ(address.find('&'), address.rfind('&'));
    EXPECT_EQ(address.find('#'), std::string::npos);
    // "mailto:" is 7 characters long, so the one permitted "?" is at index 7 and the search starts
    // just behind it.
    EXPECT_EQ(address.find('?', 8), std::string::npos);
    // The "%" of "%41" must itself be escaped to "%25"; otherwise decoding would turn "%41" into
    // "A" and change the address.
    EXPECT_NE(address.find("https%3A%2F%2Fstore.example%2Fapp%3Fid%3D7%26x%3D%2541%23top"),
              std::string::npos);
    EXPECT_NE(address.find("Hey%2C%0A%0ACheck%20out"), std::string::npos);
}

TEST_F(AppraterTest, TheProbeIsAskedWithoutCookiesAndOnlyWhenSet) {
    test::LoopbackServer server;
    // Atomic because the server's handler sets these while the test's thread reads them.
    std::atomic<int> hits{0};
    std::atomic<bool> cookieSent{false};
    server.server().Get("/probe", [&](const httplib::Request& request, httplib::Response& reply) {
        ++hits;
        cookieSent = request.has_header("Cookie");
        reply.set_content(std::string(3 << 20, 'x'), "text/plain");
    });
    ASSERT_TRUE(server.start());
    // The path "/" covers /probe as well, so a request that used the cookie store would carry this
    // cookie.
    cookies.setCookieFromHeader(server.url("/"), "session=1; Path=/");
    // The fixture's rater has an empty probe page, so a full round up to the question must send no
    // request.
    use(21, 31);
    EXPECT_EQ(hits, 0);
    ui.shown.clear();
    // Only the count is cleared. The first use stays 31 days back, so 21 launches without moving
    // the clock are enough to ask.
    settings.remove(keys::kAppraterUseCount);
    rater = make("https://store.example/r", server.url("/probe"));
    use(21, 0);
    ASSERT_TRUE(loop.waitUntil([&] { return hits > 0; }, 20));
    EXPECT_FALSE(cookieSent);
    EXPECT_TRUE(asked());
}

}  // namespace
}  // namespace md
