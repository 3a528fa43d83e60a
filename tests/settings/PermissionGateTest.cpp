/*
 * Tests the gate that decides at each start whether a feature is permitted, using the real URL
 * loader against a web server on the loopback interface. A start records its version in the
 * settings and, unless earlier starts have settled the matter, asks a page whose text may contain
 * a token. The answer is stored for later starts and does not change the start that asked. The
 * last test covers the checks that work on local files and their ages, which need no server.
 */
#include "settings/PermissionGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/SettingsKeys.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "settings/Check.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

constexpr const char* kToken = "Qm7xPz2Lk";

// The server runs its handler on a thread of its own, so the list of requests is guarded by the
// mutex and the answer count is atomic.
struct PermissionGateTest : ::testing::Test {
    test::VirtualRunLoop loop;
    JsonSettingsStore settings;
    CookieStore cookies{loop};
    HostTrust trust;
    CurlUrlLoader loader{loop, cookies, trust};
    test::LoopbackServer server;
    test::TempDir dir;
    std::mutex mutex;
    std::vector<std::string> requested;
    std::atomic<int> answered{0};
    std::string body = "nothing here";

    void SetUp() override {
        // Answers every path, so a wrongly built address shows up in the list instead of failing
        // as a missing page.
        server.server().Get(
            R"(/(.*))", [this](const httplib::Request& request, httplib::Response& reply) {
                {
                    std::lock_guard lock(mutex);
                    // The note about cookies becomes part of the entry, so comparing an entry with
                    // the bare path also proves that no cookie was sent.
                    requested.push_back(request.target +
                                        (request.has_header("Cookie") ? " with cookies" : ""));
                }
                reply.set_content(body, "text/html");
                ++answered;
            });
        ASSERT_TRUE(server.start());
        // Puts a cookie for this server in the jar; without one, its absence from the requests
        // would prove nothing.
        cookies.setCookieFromHeader(server.url("/"), "session=1; Path=/");
    }
    // One main-screen load with `version`: the permission, after the answer (if any) came.
    bool load(const std::string& version, std::string site = {}) {
        if (site.empty()) site = server.url("/");
        // The count runs on over all loads of a test, so a new answer is recognised by comparing
        // with this value.
        const int before = answered;
        PermissionGate gate({settings, loader, version, site, kToken});
        gate.load(dir / "no-probe");
        if (gate.check() && gate.check()->requesting()) {
            // Both conditions are needed: the server counts its answer before the loader has
            // delivered it to the gate.
            EXPECT_TRUE(loop.waitUntil(
                [&] { return answered > before && !gate.check()->requesting(); }, 20));
        }
        return gate.hasPermission();
    }
    size_t requests() {
        std::lock_guard lock(mutex);
        return requested.size();
    }
};

TEST_F(PermissionGateTest, VersionsAndTheRemoteSwitch) {
    // A fresh install asks the page, and asks it again at its second start.
    EXPECT_FALSE(load("1.0"));
    EXPECT_FALSE(load("1.0"));
    // The second start of the same version adds no second entry.
    EXPECT_EQ(settings.getStringList(keys::kVersions), SettingsStore::StringList{"1.0"});
    ASSERT_EQ(requests(), 2u);
    EXPECT_EQ(requested[0], "/APP_Melodrift_1.0.html");
    // An update: its first start stores both and still says no, the second says yes unasked.
    EXPECT_FALSE(load("1.1"));
    EXPECT_EQ(settings.getStringList(keys::kVersions), (SettingsStore::StringList{"1.0", "1.1"}));
    EXPECT_TRUE(load("1.1"));
    EXPECT_TRUE(load("1.1"));
    // Two requests came from the starts of 1.0 and one from the first start of 1.1; the later ones
    // sent none.
    EXPECT_EQ(requests(), 3u);
}

TEST_F(PermissionGateTest, TheTokenAnywhereInThePageSwitchesOnForGood) {
    const struct {
        const char* name;
        std::string body;
        bool enables;
    } cases[] = {
        {"short", "Qm7xPz2", false},
        {"at the very end", std::string(5000, '-') + kToken, true},
        {"empty", "", false},
        {"in the middle", std::string("<p>") + kToken + "</p>", true},
    };
    for (const auto& c : cases) {
        // Removing both keys makes each case a first start. A switch left on by an earlier case
        // would otherwise still be set when this one is judged.
        settings.remove(keys::kEnableFeature);
        settings.remove(keys::kVersions);
        body = c.body;
        // False even when the page has the token, since the switch is stored for the next start.
        EXPECT_FALSE(load("1.0")) << c.name;
        EXPECT_EQ(settings.getBool(keys::kEnableFeature), c.enables) << c.name;
    }
    // Remembered: the next start of a one-version install says yes without asking.
    const size_t before = requests();
    // Relies on the last case of the table having switched the feature on.
    EXPECT_TRUE(load("1.0"));
    EXPECT_EQ(requests(), before);
}

TEST_F(PermissionGateTest, NoCookiesTheVersionAsOneSegmentAndALimitOnTheAnswer) {
    // 2 << 20 is two mebibytes of filler, so the token lies well beyond the limit of one.
    body = std::string(2 << 20, 'a') + kToken;
    EXPECT_FALSE(load("1.0/../x?y#z"));
    ASSERT_EQ(requests(), 1u);
    // Slashes, the question mark and the hash are percent-encoded, so a version can't climb out of
    // its path segment or start a query or fragment.
    EXPECT_EQ(requested[0], "/APP_Melodrift_1.0%2F..%2Fx%3Fy%23z.html");
    // More than a mebibyte is no switch page: it is dropped unread.
    EXPECT_FALSE(settings.getBool(keys::kEnableFeature));
}

TEST_F(PermissionGateTest, AnEmptyMakersSiteAsksNothing) {
    Check check({settings, loader, "1.0", "", kToken});
    EXPECT_FALSE(check.check());
    EXPECT_TRUE(check.pageAddress().empty());
    EXPECT_FALSE(check.requesting());
    // Here the site is given and the token is missing, which also has to prevent the request.
    Check noToken({settings, loader, "1.0", server.url("/"), ""});
    settings.remove(keys::kVersions);
    EXPECT_FALSE(noToken.check());
    EXPECT_FALSE(noToken.requesting());
    // The condition is never true, so this just runs the loop for 0.3 s to let a stray request
    // arrive.
    loop.waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(PermissionGateTest, TheProbeAndTheRuleNothingApplies) {
    EXPECT_FALSE(PermissionGate::checkPermission(settings, dir / "missing"));
    const std::string writable = dir.write("Library.itdb", "x");
    // A writable file at the probed path grants permission and is remembered, so the missing path
    // two lines on is granted as well.
    EXPECT_TRUE(PermissionGate::checkPermission(settings, writable));
    EXPECT_TRUE(settings.getBool(keys::kJailbroken));
    EXPECT_TRUE(PermissionGate::checkPermission(settings, dir / "missing"));

    // Forgets the remembered probe, which would otherwise decide the checks that follow.
    settings.remove(keys::kJailbroken);
    PermissionGate gate({settings, loader, "1.0", "", kToken});
    const double now = loop.now();
    FileInfo young;
    young.creationDate = now - 100;
    FileInfo old;
    old.creationDate = now - PermissionGate::kTrustedAgeSeconds - 1;
    // The bookmarks file does not exist yet, so the list of files decides alone. One file older
    // than the trusted age is enough, whatever the others are.
    EXPECT_FALSE(gate.checkPerms(dir / "bookmarks.data", {young}, now));
    EXPECT_TRUE(gate.checkPerms(dir / "bookmarks.data", {young, old}, now));
    // A bookmarks file made more than a week away from now, either way.
    const std::string bookmarks = dir.write("bookmarks.data", "");
    // The file's real creation date can't be chosen, so the tests shift the current time they pass
    // in around it.
    const double made = *FileInfo::fileInfoFor(bookmarks).creationDate;
    EXPECT_FALSE(gate.checkPerms(bookmarks, {}, made + 10));
    EXPECT_TRUE(gate.checkPerms(bookmarks, {}, made + PermissionGate::kTrustedAgeSeconds + 1));
    EXPECT_TRUE(gate.checkPerms(bookmarks, {}, made - PermissionGate::kTrustedAgeSeconds - 1));

    test::RecordingUI ui;
    PermissionGate::postLegalAlert(ui);
    EXPECT_EQ(ui.last().title, "Melodrift");
    EXPECT_EQ(ui.last().message, "Downloads are not allowed from this website for legal reasons.");
}

}  // namespace
}  // namespace md
