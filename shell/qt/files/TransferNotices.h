#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace md {

class DesktopNotifications;
class FileDownload;
class MainViewController;
struct ConversionOutcome;

// Finished and failed downloads and conversions said on the desktop while the window is not
// active, each once, with the folder the file is in. Stopped and cancelled ones say nothing.
// Main thread only; the screen and the notifications must outlive it.
class TransferNotices final {
  public:
    // `windowActive` tells whether the user is looking at the window now.
    TransferNotices(MainViewController& screen, DesktopNotifications& notifications,
                    std::function<bool()> windowActive);
    ~TransferNotices();
    TransferNotices(const TransferNotices&) = delete;
    TransferNotices& operator=(const TransferNotices&) = delete;

  private:
    void jobsChanged();
    void conversionEnded(const ConversionOutcome& outcome);

    MainViewController& screen_;
    DesktopNotifications& notifications_;
    std::function<bool()> windowActive_;
    // Jobs whose end was already handled; forgotten once they are gone.
    std::vector<std::weak_ptr<FileDownload>> told_;
};

}  // namespace md
