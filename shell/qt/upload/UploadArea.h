#pragma once

class QMainWindow;
class QProgressBar;

namespace md {

class MainViewController;
class UploadSheet;

// The upload pickers and the upload's progress in the window: the sheet of whichever tab has
// its pickers presented, and a bar in the status area with the bytes sent of the total while the
// current tab sends a form. refresh() follows the core, drawing from the event loop. Main thread
// only; the main screen and the window outlive it.
class UploadArea {
  public:
    UploadArea(MainViewController& screen, QMainWindow& window);
    ~UploadArea();
    UploadArea(const UploadArea&) = delete;
    UploadArea& operator=(const UploadArea&) = delete;

    void refresh();
    UploadSheet& sheet() { return *sheet_; }
    QProgressBar& progress() { return *progress_; }

  private:
    void draw();

    MainViewController& screen_;
    QMainWindow& window_;
    UploadSheet* sheet_;
    QProgressBar* progress_;
    bool drawQueued_ = false;
};

}  // namespace md
