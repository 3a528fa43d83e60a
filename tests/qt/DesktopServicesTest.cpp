// The desktop services the application talks to over D-Bus — the screen saver, logind and the
// launcher entry — each against a fake on a private bus, and each silent without a bus.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "shell/qt/system/DesktopLifecycle.h"
#include "shell/qt/system/DesktopNotifications.h"
#include "shell/qt/system/IdleInhibitor.h"
#include "shell/qt/system/LauncherBadge.h"
#include "shell/qt/system/SleepInhibitor.h"
#include "tests/qt/FakeDesktopBus.h"
#include "tests/qt/WebViewHarness.h"

namespace md::test {
namespace {

// Collects every message Qt logs while it exists.
class LogCapture {
  public:
    LogCapture() {
        messages().clear();
        previous_ =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                messages().push_back(text.toStdString());
            });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& messages() {
        static std::vector<std::string> all;
        return all;
    }

  private:
    QtMessageHandler previous_;
};

TEST(DesktopServicesTest, IdleTimerInhibitsTheScreenSaverOnceAndReleasesIt) {
    FakeDesktopBus bus;
    ASSERT_TRUE(bus.ok());
    {
        IdleInhibitor idle(bus.client());
        idle.setInhibited(true);
        idle.setInhibited(true);
        ASSERT_TRUE(waitUntil([&] { return bus.screenSaver.held.size() == 1; }));
        ASSERT_TRUE(bus.settle());
        EXPECT_EQ(bus.screenSaver.inhibitCalls, 1);
        EXPECT_EQ(bus.screenSaver.lastInhibit.value(0), QStringLiteral("Melodrift"));

        idle.setInhibited(false);
        ASSERT_TRUE(waitUntil([&] { return bus.screenSaver.held.empty(); }));

        // Switched back on before the service answered: the late cookie is given back at once.
        idle.setInhibited(true);
        idle.setInhibited(false);
        ASSERT_TRUE(waitUntil([&] { return bus.screenSaver.inhibitCalls == 2; }));
        ASSERT_TRUE(bus.settle());
        ASSERT_TRUE(bus.settle());
        EXPECT_TRUE(bus.screenSaver.held.empty());

        // Still inhibited when the application goes away.
        idle.setInhibited(true);
        ASSERT_TRUE(waitUntil([&] { return bus.screenSaver.held.size() == 1; }));
        ASSERT_TRUE(bus.settle());
    }
    EXPECT_TRUE(waitUntil([&] { return bus.screenSaver.held.empty(); }));
}

TEST(DesktopServicesTest, BadgeCountGoesToTheLauncherEntry) {
    FakeDesktopBus bus;
    ASSERT_TRUE(bus.ok());
    LauncherBadge badge(bus.client());
    badge.setCount(3);
    badge.setCount(3);  // unchanged: nothing new to say
    badge.setCount(0);
    ASSERT_TRUE(waitUntil([&] { return bus.launcher.updates.size() >= 2; }));
    ASSERT_TRUE(bus.settle());
    ASSERT_EQ(bus.launcher.updates.size(), 2u);
    const auto& shown = bus.launcher.updates[0];
    EXPECT_EQ(shown.appUri, QStringLiteral("application://melodrift.desktop"));
    EXPECT_EQ(shown.properties.value(QStringLiteral("count")).toLongLong(), 3);
    EXPECT_TRUE(shown.properties.value(QStringLiteral("count-visible")).toBool());
    const auto& hidden = bus.launcher.updates[1];
    EXPECT_EQ(hidden.properties.value(QStringLiteral("count")).toLongLong(), 0);
    EXPECT_FALSE(hidden.properties.value(QStringLiteral("count-visible")).toBool());
}

TEST(DesktopServicesTest, BackgroundTasksHoldOneDelayInhibitorUntilTheLastEnds) {
    FakeDesktopBus bus;
    ASSERT_TRUE(bus.ok());
    SleepInhibitor tasks(bus.client());
    const auto first = tasks.begin(nullptr);
    const auto second = tasks.begin(nullptr);
    ASSERT_TRUE(waitUntil([&] { return tasks.holdsInhibitor(); }));
    EXPECT_TRUE(bus.logind.held());
    EXPECT_EQ(bus.logind.inhibitCalls, 1);
    EXPECT_EQ(bus.logind.lastInhibit,
              (QStringList{QStringLiteral("sleep"), QStringLiteral("Melodrift"),
                           QStringLiteral("Downloads are running"), QStringLiteral("delay")}));

    tasks.end(first);
    ASSERT_TRUE(bus.settle());
    EXPECT_TRUE(bus.logind.held());
    tasks.end(second);
    tasks.end(second);  // ending twice does nothing
    EXPECT_TRUE(waitUntil([&] { return !bus.logind.held(); }));

    // Ended before logind answered: the inhibitor that arrives late is dropped.
    tasks.end(tasks.begin(nullptr));
    ASSERT_TRUE(waitUntil([&] { return bus.logind.inhibitCalls == 2; }));
    ASSERT_TRUE(bus.settle());
    EXPECT_TRUE(waitUntil([&] { return !bus.logind.held(); }));
    EXPECT_FALSE(tasks.holdsInhibitor());
}

TEST(DesktopServicesTest, SuspendRunsTheExpiryHandlersOnceAndReleasesTheInhibitor) {
    FakeDesktopBus bus;
    ASSERT_TRUE(bus.ok());
    SleepInhibitor tasks(bus.client());
    int paused = 0;
    int sleeping = 0;
    int sleepingBeforeExpiry = -1;
    QObject::connect(&tasks, &SleepInhibitor::machineSleeping, [&] { ++sleeping; });
    SleepInhibitor::Id id = SleepInhibitor::kInvalid;
    // As the downloads do: pause, then end the task.
    id = tasks.begin([&] {
        sleepingBeforeExpiry = sleeping;
        ++paused;
        tasks.end(id);
    });
    ASSERT_TRUE(waitUntil([&] { return tasks.holdsInhibitor(); }));
    ASSERT_TRUE(bus.settle());

    EXPECT_GT(tasks.timeRemaining(), 1e9);
    bus.emitPrepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return paused == 1; }));
    EXPECT_EQ(tasks.openTasks(), 0);
    EXPECT_EQ(tasks.timeRemaining(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return !bus.logind.held(); }));

    bus.emitPrepareForSleep(true);
    bus.emitPrepareForSleep(false);
    ASSERT_TRUE(bus.settle());
    EXPECT_EQ(paused, 1);
    // Foreground work hears of every suspend, before the tasks' handlers.
    EXPECT_EQ(sleepingBeforeExpiry, 1);
    EXPECT_EQ(sleeping, 2);
    EXPECT_EQ(bus.logind.inhibitCalls, 1);
    EXPECT_GT(tasks.timeRemaining(), 1e9);
}

// What a lifecycle said, as words in order.
struct Heard {
    std::vector<std::string> events;
    explicit Heard(DesktopLifecycle& lifecycle) {
        const std::pair<void (DesktopLifecycle::*)(), const char*> names[] = {
            {&DesktopLifecycle::resignActive, "resign"},
            {&DesktopLifecycle::enterBackground, "background"},
            {&DesktopLifecycle::enterForeground, "foreground"},
            {&DesktopLifecycle::becomeActive, "active"},
        };
        for (const auto& [signal, name] : names) {
            QObject::connect(&lifecycle, signal,
                             [this, word = std::string(name)] { events.push_back(word); });
        }
    }
};

using Words = std::vector<std::string>;

// The window system confirms a minimised or restored window later, as a desktop would; let it
// catch up before the next step, so its confirmation is not taken for a step of the test.
void settleWindows() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The headless platform activates and deactivates windows on its own whims; the tests say when
// the application is active.
void driveApplicationStateByHand(DesktopLifecycle& lifecycle) {
    QObject::disconnect(qApp, &QGuiApplication::applicationStateChanged, &lifecycle, nullptr);
}

TEST(DesktopServicesTest, EveryCauseSendsTheApplicationToTheBackgroundAndBack) {
    struct Case {
        const char* name;
        std::function<void(QWidget&, FakeDesktopBus&)> begin;
        std::function<void(QWidget&, FakeDesktopBus&)> end;
    };
    const Case cases[] = {
        {"window minimised", [](QWidget& w, FakeDesktopBus&) { w.showMinimized(); },
         [](QWidget& w, FakeDesktopBus&) { w.showNormal(); }},
        {"window hidden", [](QWidget& w, FakeDesktopBus&) { w.hide(); },
         [](QWidget& w, FakeDesktopBus&) { w.show(); }},
        {"session locked", [](QWidget&, FakeDesktopBus& b) { b.emitSessionLock(true); },
         [](QWidget&, FakeDesktopBus& b) { b.emitSessionLock(false); }},
        {"screen saver", [](QWidget&, FakeDesktopBus& b) { b.emitScreenSaverActive(true); },
         [](QWidget&, FakeDesktopBus& b) { b.emitScreenSaverActive(false); }},
        {"suspend", [](QWidget&, FakeDesktopBus& b) { b.emitPrepareForSleep(true); },
         [](QWidget&, FakeDesktopBus& b) { b.emitPrepareForSleep(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktopBus bus;
        ASSERT_TRUE(bus.ok());
        QWidget window;
        window.show();
        DesktopLifecycle lifecycle(&window, bus.client(), bus.client());
        Heard heard(lifecycle);
        driveApplicationStateByHand(lifecycle);
        ASSERT_TRUE(bus.settle());  // the session is looked up and its signals subscribed
        ASSERT_TRUE(bus.settle());

        lifecycle.applicationStateChanged(Qt::ApplicationActive);
        EXPECT_EQ(heard.events, Words{"active"});

        c.begin(window, bus);
        c.begin(window, bus);  // the same cause again changes nothing
        settleWindows();
        ASSERT_TRUE(waitUntil([&] { return heard.events.size() >= 3; }));
        EXPECT_EQ(heard.events, (Words{"active", "resign", "background"}));
        EXPECT_TRUE(lifecycle.inBackground());

        c.end(window, bus);
        settleWindows();
        ASSERT_TRUE(waitUntil([&] { return heard.events.size() >= 5; }));
        ASSERT_TRUE(bus.settle());
        EXPECT_EQ(heard.events, (Words{"active", "resign", "background", "foreground", "active"}));
    }
}

TEST(DesktopServicesTest, FocusAloneNeverCountsAndTheNextActivationBringsTheApplicationBack) {
    QWidget window;
    window.show();
    DesktopLifecycle lifecycle(&window, noBus(), noBus());
    Heard heard(lifecycle);
    driveApplicationStateByHand(lifecycle);

    lifecycle.applicationStateChanged(Qt::ApplicationInactive);  // still launching
    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    lifecycle.applicationStateChanged(Qt::ApplicationInactive);  // another window took the focus
    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(heard.events, Words{"active"});

    // Minimised while another window has the focus; the activation on return brings it back.
    lifecycle.applicationStateChanged(Qt::ApplicationInactive);
    window.showMinimized();
    window.showNormal();
    EXPECT_EQ(heard.events, (Words{"active", "resign", "background"}));
    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(heard.events, (Words{"active", "resign", "background", "foreground", "active"}));
}

TEST(DesktopServicesTest, WithoutABusEveryServiceDoesNothingSilently) {
    LogCapture log;
    const QDBusConnection none = noBus();
    ASSERT_FALSE(none.isConnected());

    IdleInhibitor idle(none);
    idle.setInhibited(true);
    idle.setInhibited(false);
    LauncherBadge badge(none);
    badge.setCount(4);
    SleepInhibitor tasks(none);
    int expired = 0;
    const auto id = tasks.begin([&] { ++expired; });
    EXPECT_EQ(tasks.openTasks(), 1);
    EXPECT_FALSE(tasks.holdsInhibitor());
    tasks.end(id);
    QWidget window;
    DesktopLifecycle lifecycle(&window, none, none);
    DesktopNotifications notifications(none, [](const QString&) {});
    notifications.notify(QStringLiteral("Download complete"), QStringLiteral("a.mp3"),
                         QStringLiteral("/tmp"));
    waitUntil([] { return false; }, 50);

    EXPECT_EQ(expired, 0);
    EXPECT_EQ(badge.count(), 4);
    EXPECT_TRUE(LogCapture::messages().empty()) << LogCapture::messages().front();
}

// A notice reaches the desktop's notification server; "Show in folder" is offered where the
// server takes actions, and picking it opens the notice's folder. A server without actions gets
// the notice alone.
TEST(DesktopServicesTest, NoticesGoToTheNotificationServerWithShowInFolder) {
    for (const bool actions : {true, false}) {
        SCOPED_TRACE(actions ? "server with actions" : "server without actions");
        FakeDesktopBus bus;
        ASSERT_TRUE(bus.ok());
        if (!actions) bus.notifications.capabilities = {QStringLiteral("body")};
        std::vector<QString> opened;
        DesktopNotifications notifications(
            bus.client(), [&](const QString& folder) { opened.push_back(folder); });
        ASSERT_TRUE(bus.settle());
        EXPECT_EQ(notifications.offersActions(), actions);

        notifications.notify(QStringLiteral("Download complete"), QStringLiteral("song.mp3"),
                             QStringLiteral("/home/u/Documents/music"));
        ASSERT_TRUE(bus.settle());
        ASSERT_EQ(bus.notifications.notices.size(), 1u);
        const FakeNotifications::Notice& notice = bus.notifications.notices[0];
        EXPECT_EQ(notice.summary, QStringLiteral("Download complete"));
        EXPECT_EQ(notice.body, QStringLiteral("song.mp3"));
        if (!actions) {
            EXPECT_TRUE(notice.actions.isEmpty());
            continue;
        }
        ASSERT_EQ(notice.actions.size(), 2);
        EXPECT_EQ(notice.actions[1], QString::fromLatin1(DesktopNotifications::kShowInFolder));
        // Another notice's action, or an unknown key, opens nothing.
        bus.emitNotificationAction(notice.id + 7, notice.actions[0]);
        bus.emitNotificationAction(notice.id, QStringLiteral("default"));
        bus.emitNotificationAction(notice.id, notice.actions[0]);
        ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
        EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("/home/u/Documents/music")});
    }
}

}  // namespace
}  // namespace md::test
