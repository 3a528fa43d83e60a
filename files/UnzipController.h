#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "files/CurrentDirectory.h"
#include "files/ZipArchiveDelegate.h"
#include "platform/Liveness.h"

namespace md {

class RunLoop;
class UI;

// The extraction panel of the files pane: what the front end draws while an archive is
// extracted. Main thread only.
struct UnzipPanel {
    bool visible = false;       // the panel itself (unzipView)
    std::string unzipLabel;     // its text
    float unzipProgress = 0.f;  // its bar, 0.0 to 1.0
};

// How one extraction ended, for callers that wait for it (the command line).
struct UnzipResult {
    std::string zipPath;
    bool opened = false;     // it could be read as a zip archive (an alert said why not)
    std::string folder;      // the folder extracted into; empty when none was created
    bool succeeded = false;  // every entry was extracted and no error was reported
};

// The main screen controller's share of zip extraction: starts a worker thread per archive,
// is the archive's delegate, and keeps the panel state. The panel and the counters serve one
// extraction at a time, so an archive tapped while another is being extracted waits its turn
// (a tap on the one already running or waiting is ignored).
//
// Threads: construct, call extractZip, the show… operations and the accessors on the main
// thread. doUnzip and the ZipArchiveDelegate operations run on the worker; they touch only the
// counters and bUnzipping (atomics) and hand everything else to the main thread through
// RunLoop::post. The ports and the current directory must outlive this object.
class UnzipController final : public ZipArchiveDelegate {
  public:
    static constexpr const char* kAlertTitle = "Unzip Error";

    UnzipController(RunLoop& loop, UI& ui, const CurrentDirectory& currentDir);
    // Waits for a running extraction (there is no cancel); queued ones are dropped.
    ~UnzipController() override;
    UnzipController(const UnzipController&) = delete;
    UnzipController& operator=(const UnzipController&) = delete;

    // Main thread. Re-read and redraw the listing (the files pane provides it).
    void setListingChangedHandler(std::function<void()> handler);
    // Main thread. The panel or bUnzipping changed; redraw the panel.
    void setPanelChangedHandler(std::function<void()> handler);
    // Main thread. One extraction ended (after the panel was hidden).
    void setFinishedHandler(std::function<void(const UnzipResult&)> handler);

    // True when the path's extension is "ZIP" (any case): its extraction into the current
    // directory is started, or queued behind the running one.
    bool extractZip(const std::string& path);
    // The same into `directory` instead of the current directory.
    bool extractZip(const std::string& path, const std::string& directory);
    // The extraction itself into the current directory; worker thread.
    void doUnzip(const std::string& path);

    void showUnzipText(const std::string& text);
    void showUnzipView(bool show);
    void showUnzipProgress(float progress);

    void ExtractedCount(std::int32_t count) override;
    void ExtractedUpdate(const std::string& name) override;
    bool OverWriteOperation(const std::string& path) override;
    void ErrorMessage(const std::string& message) override;

    bool bUnzipping() const { return bUnzipping_; }
    std::int32_t unzipFiles() const { return unzipFiles_; }
    std::int32_t unzipCurrent() const { return unzipCurrent_; }
    const UnzipPanel& unzipView() const { return panel_; }
    // An extraction is running or waiting. Main thread.
    bool isExtracting() const { return workerRunning_ || !pending_.empty(); }
    // Where the running extraction writes: its new folder once made, before that the folder it
    // is made in. Nothing while none runs. Main thread.
    std::optional<std::string> extractionFolder() const;

  private:
    struct Job {
        std::string zipPath;
        std::string directory;
    };

    // Worker thread: the whole extraction of one archive into `directory`.
    UnzipResult unzipInto(const std::string& zipPath, const std::string& directory);
    void start(Job job);
    void workerFinished(const UnzipResult& result);
    // Runs `task` on the main thread unless this controller is gone by then.
    void onMain(std::function<void()> task);
    void panelChanged();

    RunLoop& loop_;
    UI& ui_;
    const CurrentDirectory& currentDir_;
    std::function<void()> listingChanged_;
    std::function<void()> panelChangedHandler_;
    std::function<void(const UnzipResult&)> finished_;

    // Written by the worker, read anywhere.
    std::atomic<bool> bUnzipping_{false};
    std::atomic<std::int32_t> unzipFiles_{0};
    std::atomic<std::int32_t> unzipCurrent_{0};
    std::atomic<int> errorCount_{0};

    // Main thread only.
    UnzipPanel panel_;
    std::thread worker_;
    bool workerRunning_ = false;
    std::string runningPath_;
    std::string runningDirectory_;
    std::string targetFolder_;
    std::deque<Job> pending_;

    // Expires when this object dies; posted tasks check it on the main thread.
    Liveness alive_;
};

}  // namespace md
