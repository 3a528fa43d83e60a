#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace md {

// Notices on the desktop through org.freedesktop.Notifications. A notice about a file may offer
// "Show in folder" when the notification server takes actions, and the folder is opened when the
// user picks it. Nothing waits for the bus, and without a bus or a server nothing is shown and
// nothing fails. Main thread only.
class DesktopNotifications final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kShowInFolder = "Show in folder";

    // `openFolder` opens a folder for the user; none: the desktop's own way.
    explicit DesktopNotifications(QDBusConnection bus,
                                  std::function<void(const QString&)> openFolder = {},
                                  QObject* parent = nullptr);

    // Shows a notice; `folder` (may be empty) is what "Show in folder" opens.
    void notify(const QString& summary, const QString& body, const QString& folder);
    // Whether the server said it takes actions (asked once, at construction).
    bool offersActions() const { return actions_; }

  private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

  private:
    QDBusConnection bus_;
    std::function<void(const QString&)> openFolder_;
    bool actions_ = false;
    // The folders of the notices shown that offer "Show in folder", by the server's id.
    std::map<uint, QString> folders_;
};

}  // namespace md
