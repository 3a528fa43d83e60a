#pragma once

#include <QFrame>
#include <functional>

#include "conversion/ConvertPanel.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace md {

class ElidedLabel;

// The conversion panel of the files pane, drawn from the conversion flow's ConvertPanel and
// nothing else: hidden while no conversion runs; "Converting … to …", the progress bar, the time
// remaining, the play-after-converting switch and Stop. The switch and Stop only report the
// user's action; what they show comes back with the next draw(). Main thread only.
class ConvertPanelView final : public QFrame {
    Q_OBJECT

  public:
    struct Actions {
        std::function<void()> stop;
        std::function<void(bool on)> playAfterConvertingChanged;
    };

    explicit ConvertPanelView(Actions actions, QWidget* parent = nullptr);

    void draw(const ConvertPanel& panel);

    // For tests and for the window's own keyboard handling.
    QPushButton& stopButton() const { return *stop_; }
    QCheckBox& playAfterSwitch() const { return *playAfter_; }
    QProgressBar& progressBar() const { return *progress_; }
    QString labelText() const;
    QString timeRemainingText() const;

  private:
    Actions actions_;
    ElidedLabel* label_;
    QProgressBar* progress_;
    QLabel* timeRemaining_;
    QCheckBox* playAfter_;
    QPushButton* stop_;
};

}  // namespace md
