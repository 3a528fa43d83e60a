#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <set>
#include <vector>

namespace md::test {

// A connection to no bus at all, as on a machine without a session bus.
QDBusConnection noBus();

// org.freedesktop.ScreenSaver: hands out cookies and remembers which are still held.
class FakeScreenSaver final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

  public:
    int inhibitCalls = 0;
    std::set<uint> held;
    QStringList lastInhibit;

  public slots:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);
};

// org.freedesktop.login1.Manager: sleep inhibitors as pipes whose far end the test watches.
class FakeLogind final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_7";

    ~FakeLogind() override;

    int inhibitCalls = 0;
    QStringList lastInhibit;
    // True while some inhibitor handed out has not been closed by its holder.
    bool held() const;

  public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);
    QDBusObjectPath GetSessionByPID(uint pid);

  private:
    // Our ends of the pipes handed out; each reads end-of-file once the holder closed its end.
    std::vector<int> ends_;
};

// org.freedesktop.portal.OpenURI: records the files handed to OpenFile (by the path their
// descriptor names) and the options.
class FakeOpenURI final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")

  public:
    struct Call {
        QString parentWindow;
        QString file;
        QVariantMap options;
    };
    std::vector<Call> openFileCalls;

  public slots:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QDBusUnixFileDescriptor& fd,
                             const QVariantMap& options);
};

// org.freedesktop.Notifications: records the notices and answers with the capabilities given.
class FakeNotifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Notice {
        uint id = 0;
        QString summary;
        QString body;
        QStringList actions;
    };
    std::vector<Notice> notices;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};

  public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& application, uint replaces, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
};

// Answers Ping, so that a test can wait until every earlier message of a connection is handled.
class FakePing final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.melodrift.Test")

  public slots:
    void Ping() {}
};

// Records the launcher entry updates it hears.
class LauncherListener final : public QObject {
    Q_OBJECT

  public:
    struct Update {
        QString appUri;
        QVariantMap properties;
    };
    std::vector<Update> updates;

  public slots:
    void update(const QString& appUri, const QVariantMap& properties);
};

// A private message bus for one test (its own dbus-daemon), serving the fakes above as the
// desktop's ScreenSaver and as logind, on one bus that stands for both the session and the
// system bus. The code under test talks over client(); the fakes over a connection of their own.
class FakeDesktopBus final {
  public:
    FakeDesktopBus();
    ~FakeDesktopBus();
    FakeDesktopBus(const FakeDesktopBus&) = delete;
    FakeDesktopBus& operator=(const FakeDesktopBus&) = delete;

    bool ok() const { return ok_; }
    QDBusConnection client() const;

    // Runs the loop until everything `client()` sent so far has reached the bus and the fakes,
    // and their answers have been handled: a round trip behind it on the same connection.
    bool settle();

    void emitPrepareForSleep(bool starting);
    void emitSessionLock(bool lock);
    void emitScreenSaverActive(bool active);
    // The user picked an action of a notice.
    void emitNotificationAction(uint id, const QString& key);
    // The desktop portal leaves the bus, as on a desktop that has none.
    bool withdrawPortal();

    FakeScreenSaver screenSaver;
    FakeLogind logind;
    LauncherListener launcher;
    FakeOpenURI openUri;
    FakeNotifications notifications;

  private:
    QDBusConnection service() const;
    void emitSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments);

    QProcess daemon_;
    QString clientName_;
    QString serviceName_;
    FakePing ping_;
    bool ok_ = false;
};

}  // namespace md::test
