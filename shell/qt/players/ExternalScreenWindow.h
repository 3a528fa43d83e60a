#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

class QLabel;
class QVBoxLayout;

namespace md {

class QtVideoPlayer;

// The window on the external screen: frameless and full screen, black with the centred white
// label, or the movie playing there. Main thread only; the player is watched.
class ExternalScreenWindow final : public QWidget {
    Q_OBJECT

  public:
    ExternalScreenWindow();
    ~ExternalScreenWindow() override;

    // Shows the window on the screen of that name (hidden when there is none).
    void showOn(const std::string& screen, const std::string& label, QtVideoPlayer* movie);
    QLabel& label() const { return *label_; }

  private:
    void release();

    QLabel* label_;
    QVBoxLayout* column_;
    QPointer<QtVideoPlayer> movie_;
};

}  // namespace md
