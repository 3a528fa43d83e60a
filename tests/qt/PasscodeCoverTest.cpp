// The lock cover in the window: up before the first frame of a locked start, up again as soon
// as the application leaves (minimised, screen saver), never with the lock off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "app/SettingsScreens.h"
#include "base/SettingsKeys.h"
#include "platform/posix/JsonSettingsStore.h"
#include "shell/qt/settings/PasscodeCover.h"
#include "shell/qt/system/DesktopLifecycle.h"
#include "shell/qt/window/MainWindow.h"
#include "tests/qt/FakeDesktopBus.h"
#include "tests/qt/WebViewHarness.h"
#include "tests/support/FakeAppServices.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempPaths.h"

namespace md::test {
namespace {

// The fixture joins the real parts: a lifecycle signal calls the application delegate, the core
// changes its lock state, and the change observer passes lockCoverUp() on to the cover. Tests act
// at the two ends, on the window, the bus or the lifecycle, and then look at the cover.
class PasscodeCoverTest : public ::testing::Test, protected FakeAppServices {
  protected:
    // Launches as the application does: the cover is made and follows the core before the
    // window is shown.
    void start(bool locked) {
        // Written before the launch, so that the application starts with the lock already on or
        // off.
        settings.setBool(keys::kPasscodeOn, locked);
        ASSERT_TRUE(app.didFinishLaunching(services));
        screen = app.viewController();
        cover = std::make_unique<PasscodeCover>(screens().passcode(), window);
        screen->setChangeObserver([this] { cover->setUp(screens().lockCoverUp()); });
        // The observer hears only of changes made after it was set, so the state reached during
        // the launch is applied by hand.
        cover->setUp(screens().lockCoverUp());
        lifecycle = std::make_unique<DesktopLifecycle>(&window, bus.client(), bus.client());
        // Cuts the lifecycle off from Qt's own activation changes, which depend on the platform's
        // windows. The tests call applicationStateChanged() themselves.
        QObject::disconnect(qApp, &QGuiApplication::applicationStateChanged, lifecycle.get(),
                            nullptr);
        QObject::connect(lifecycle.get(), &DesktopLifecycle::resignActive,
                         [this] { app.applicationWillResignActive(); });
        QObject::connect(lifecycle.get(), &DesktopLifecycle::enterBackground,
                         [this] { app.applicationDidEnterBackground(); });
        QObject::connect(lifecycle.get(), &DesktopLifecycle::enterForeground,
                         [this] { app.applicationWillEnterForeground(); });
        QObject::connect(lifecycle.get(), &DesktopLifecycle::becomeActive,
                         [this] { app.applicationDidBecomeActive(); });
        ASSERT_TRUE(bus.settle());
        ASSERT_TRUE(bus.settle());
    }
    void TearDown() override {
        // The observer uses the cover, so it is cleared before the cover goes. The screen is null
        // when the launch failed.
        if (screen) screen->setChangeObserver({});
        lifecycle.reset();
        cover.reset();
    }
    SettingsScreens& screens() { return screen->settingsScreens(); }
    // The cover is what the window shows: up, over all of it, on top of everything.
    bool covered() {
        if (!cover->isVisible() || cover->geometry() != window.rect()) return false;
        // childAt() gives the innermost visible child at that point, which may be a field or
        // button inside the cover, so an ancestor counts as well. It is null where no child lies.
        QWidget* top = window.childAt(window.rect().center());
        return top && (top == cover.get() || cover->isAncestorOf(top));
    }
    void settleWindows() {
        // Handling one event can post others, so a single pass may not be enough.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the application goes before the window, settings
    // and paths declared above it.
    FakeDesktopBus bus;
    TempDir home;
    TempPaths paths{home.path()};
    JsonSettingsStore settings;
    RecordingUI ui;
    MainWindow window;
    MainAppDelegate app{paths, settings, ui};
    MainViewController* screen = nullptr;
    std::unique_ptr<PasscodeCover> cover;
    std::unique_ptr<DesktopLifecycle> lifecycle;
};

TEST_F(PasscodeCoverTest, ALockedStartShowsTheCoverFirstAndAnEntryTakesItDown) {
    ASSERT_TRUE(bus.ok());
    start(true);
    EXPECT_FALSE(window.isVisible());
    // isVisible() is false for any child of a window not yet shown; isVisibleTo() tells whether
    // the cover would appear together with the window.
    EXPECT_TRUE(cover->isVisibleTo(&window));
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(covered());
    // Becoming active must not lift the cover; only an entry does.
    lifecycle->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(covered());
    // No passcode set: the empty entry unlocks.
    for (QPushButton* button : cover->findChildren<QPushButton*>())
        if (button->text() == "OK") button->click();
    // Unlocking may leave work on the test's run loop, which moves only when it is run, so the
    // wait runs it on each try.
    ASSERT_TRUE(waitUntil([&] {
        loop.runPending();
        return !cover->isVisible();
    }));
}

// Leaves three times: minimised with the lock off, minimised with it on, and through the screen
// saver. Each wait on inBackground() makes sure the change has arrived before the cover is
// checked.
TEST_F(PasscodeCoverTest, LeavingBringsTheCoverOnlyWhileTheLockIsOn) {
    ASSERT_TRUE(bus.ok());
    start(false);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    lifecycle->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(cover->isVisible());
    window.showMinimized();
    settleWindows();
    ASSERT_TRUE(waitUntil([&] { return lifecycle->inBackground(); }));
    EXPECT_FALSE(cover->isVisible());
    window.showNormal();
    settleWindows();
    ASSERT_TRUE(waitUntil([&] { return !lifecycle->inBackground(); }));

    // The lock is switched on while the application runs, and the next leave has to respect it
    // without a new launch.
    settings.setBool(keys::kPasscodeOn, true);
    window.showMinimized();
    settleWindows();
    ASSERT_TRUE(waitUntil([&] { return lifecycle->inBackground(); }));
    // Up before the window comes back.
    EXPECT_TRUE(cover->isVisibleTo(&window));
    window.showNormal();
    settleWindows();
    ASSERT_TRUE(waitUntil([&] { return !lifecycle->inBackground(); }));
    EXPECT_TRUE(covered());
    // Takes the cover down again, so that the screen saver part starts from an unlocked window.
    screens().passcode().doOK();
    ASSERT_TRUE(waitUntil([&] {
        loop.runPending();
        return !cover->isVisible();
    }));

    // The window is not minimised this time; the signal on the bus alone has to count as leaving.
    bus.emitScreenSaverActive(true);
    ASSERT_TRUE(waitUntil([&] { return lifecycle->inBackground(); }));
    EXPECT_TRUE(cover->isVisibleTo(&window));
    bus.emitScreenSaverActive(false);
    ASSERT_TRUE(waitUntil([&] { return !lifecycle->inBackground(); }));
    EXPECT_TRUE(covered());
}

}  // namespace
}  // namespace md::test
