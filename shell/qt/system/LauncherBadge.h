#pragma once

#include <QDBusConnection>
#include <QString>

namespace md {

// The count on the application's launcher icon, through the desktop's
// com.canonical.Unity.LauncherEntry signal (docks and panels of several desktops listen to it).
// Main thread only. Without a connected bus it does nothing.
class LauncherBadge final {
  public:
    // `desktopFile` is the name of the installed desktop entry the count belongs to.
    explicit LauncherBadge(QDBusConnection bus,
                           QString desktopFile = QStringLiteral("melodrift.desktop"));

    // Shows `count` on the icon; 0 or less hides it.
    void setCount(int count);
    int count() const { return count_; }

  private:
    QDBusConnection bus_;
    QString appUri_;
    int count_ = 0;
};

}  // namespace md
