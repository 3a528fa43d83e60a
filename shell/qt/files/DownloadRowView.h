#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace md {

class DownloadProgressCell;

// The progress row of one download in the files pane: draws a DownloadProgressCell (title, size
// text, progress bar, message, pause/resume and cancel buttons) and forwards its buttons. It
// redraws itself, and only itself, each time the cell announces a change. Main thread only.
//
// The row borrows the cell: unbind() (or the row's end) lets go of it, and the cell must
// outlive the binding.
class DownloadRowView final : public QWidget {
    Q_OBJECT

  public:
    explicit DownloadRowView(QWidget* parent = nullptr);
    ~DownloadRowView() override;

    // Draws `cell` from now on (nothing when null); the previous cell is let go.
    void bind(DownloadProgressCell* cell);
    void unbind() { bind(nullptr); }
    DownloadProgressCell* cell() const { return cell_; }

    QLabel* title() const { return title_; }
    QLabel* sizeText() const { return sizeText_; }
    QLabel* message() const { return message_; }
    QProgressBar* progressBar() const { return progress_; }
    QToolButton* pauseButton() const { return pause_; }
    QToolButton* cancelButton() const { return cancel_; }

  private:
    void sync();

    DownloadProgressCell* cell_ = nullptr;
    QLabel* title_;
    QLabel* sizeText_;
    QLabel* message_;
    QProgressBar* progress_;
    QToolButton* pause_;
    QToolButton* cancel_;
};

}  // namespace md
