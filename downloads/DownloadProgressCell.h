#pragma once

#include <functional>
#include <string>

namespace md {

class FileDownload;

// The row of the files pane that shows one running or paused download: title, size text,
// progress, and the pause/resume and cancel buttons. A view model: it keeps what the row shows
// as plain data and announces each change batch through onChange; the front end draws it and
// forwards the buttons. Main thread only.
//
// The row and its job point at each other without owning each other; whichever goes first
// unlinks the other.
class DownloadProgressCell {
  public:
    static constexpr const char* kReuseIdentifier = "downloading cell";
    static constexpr const char* kCancelImage = "cancelDownload.png";
    static constexpr const char* kPauseImage = "pauseDownload.png";
    static constexpr const char* kResumeImage = "resumeDownload.png";
    // Arrangement: cancel button at the right edge, the pause button this far left of it.
    static constexpr int kCancelButtonWidth = 23;
    static constexpr int kPauseButtonOffset = 28;
    static constexpr int kSizeFontPoints = 12;     // system font
    static constexpr int kMessageFontPoints = 12;  // bold
    static constexpr int kTitleFontPoints = 18;    // bold

    // A failed job's row: the pause button retries, the cancel button removes the row and the
    // partial file.
    enum class PauseAction { Pause, Resume, Retry };

    struct Label {
        std::string text;
        bool hidden = false;
    };
    struct Button {
        std::string image;
        bool hidden = false;
    };

    // A new row: message hidden, both buttons shown with their actions.
    DownloadProgressCell();
    ~DownloadProgressCell();
    DownloadProgressCell(const DownloadProgressCell&) = delete;
    DownloadProgressCell& operator=(const DownloadProgressCell&) = delete;

    // Shows `job` (or nothing) from now on and links the job back to this row.
    void setFileDownload(FileDownload* job);
    FileDownload* filedownload() const { return filedownload_; }
    // The files pane's way of showing a job: link both ways, then the job fills the row.
    void showDownload(FileDownload& job);

    void prepareForReuse();
    void updateStatus();
    // Set by the job: title, size text and progress together.
    void setProgress(const std::string& title, const std::string& sizeText, float progress);

    // Button actions.
    void cancelDownload();
    void pauseDownload();
    void resumeDownload();
    // A press of the cancel button: cancels a running job, removes a failed one.
    void pressCancelButton();
    // A press of the pause button runs the one action it carries now.
    void pressPauseButton();

    // The progress bar: 0…1.
    float progress() const { return progress_; }
    const Label& mbDownloaded() const { return mbDownloaded_; }
    const Label& url() const { return url_; }
    const Label& message() const { return message_; }
    const Button& cancelButton() const { return cancelButton_; }
    const Button& pauseButton() const { return pauseButton_; }
    PauseAction pauseAction() const { return pauseAction_; }

    // Runs after each change batch; for the front end.
    std::function<void()> onChange;

  private:
    void changed();
    void scheduleRefresh();

    float progress_ = 0;
    Label mbDownloaded_;
    Label url_;
    Label message_;
    FileDownload* filedownload_ = nullptr;
    Button cancelButton_;
    Button pauseButton_;
    PauseAction pauseAction_ = PauseAction::Pause;
};

}  // namespace md
