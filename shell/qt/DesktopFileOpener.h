#pragma once

#include <QDBusConnection>
#include <functional>
#include <string>

#include "platform/DocumentPreview.h"
#include "platform/OpenInMenu.h"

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
//
// It serves the core's preview and open-in ports as well: the portal's chooser lives in another
// process, so the open-in "menu" counts as dismissed once the request is on its way.
class DesktopFileOpener final : public DocumentPreview, public OpenInMenu {
  public:
    static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";

    explicit DesktopFileOpener(QDBusConnection bus = QDBusConnection::sessionBus());

    // True when the desktop took the file.
    bool preview(const std::string& path);
    // True when the portal was asked; the user's choice of application comes later, from it.
    bool openWith(const std::string& path);

    bool presentPreview(const std::string& path) override { return preview(path); }
    // `dismissed` runs on a later turn of the event loop, never inside this call.
    bool presentOpenInMenu(const std::string& path, std::function<void()> dismissed) override;

  private:
    bool portalAvailable();

    QDBusConnection bus_;
};

}  // namespace md
