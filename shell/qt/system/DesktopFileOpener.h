#pragma once

#include <QDBusConnection>
#include <functional>
#include <string>

#include "platform/FileOpener.h"

namespace md {

// Opens files of the documents folder outside the application. Main thread only.
//
// preview: the desktop's default application for the file, through QDesktopServices (xdg-open on
// a plain file: URL, no shell). open-with: the desktop portal's OpenURI.OpenFile with the file
// handed over as a descriptor and the portal asked to let the user choose the application.
//
// Only regular files are handed over: a folder would open a file manager, and a FIFO or device
// could hang or feed whoever opened it. Without a bus or a portal, open-with is false and says
// nothing; what happens once the desktop or the portal has the file is theirs to report.
class DesktopFileOpener final : public FileOpener {
  public:
    static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";

    explicit DesktopFileOpener(QDBusConnection bus = QDBusConnection::sessionBus());

    // True when the desktop took the file.
    bool preview(const std::string& path) override;
    // True when the portal was asked; the user's choice of application comes later, from it.
    bool openWith(const std::string& path) override;

  private:
    bool portalAvailable();

    QDBusConnection bus_;
};

}  // namespace md
