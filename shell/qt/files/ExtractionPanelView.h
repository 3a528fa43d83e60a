#pragma once

#include <QFrame>

#include "files/UnzipController.h"

class QLabel;
class QProgressBar;

namespace md {

// The extraction panel of the files pane, drawn from the unzip controller's UnzipPanel and
// nothing else: hidden while nothing is extracted; the archive's text and the progress bar.
// An extraction cannot be stopped, so there is no button. Main thread only.
class ExtractionPanelView final : public QFrame {
    Q_OBJECT

  public:
    explicit ExtractionPanelView(QWidget* parent = nullptr);

    void draw(const UnzipPanel& panel);

    QString text() const;
    QProgressBar& progressBar() const { return *progress_; }

  private:
    QLabel* label_;
    QProgressBar* progress_;
};

}  // namespace md
