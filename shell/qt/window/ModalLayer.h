#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace md {

class MainViewController;

// The modal screens the main screen presents (settings, help, passcode, music player), drawn
// as a layer over the window's content area rather than as windows of their own: while it
// shows, nothing behind it takes a click. It shows the top screen of the core's modal stack,
// with Back, Help and Done; refresh() redraws after the core has changed. The passcode cover is
// no layer: while it is up the layer stays hidden.
class ModalLayer final : public QWidget {
    Q_OBJECT

  public:
    ModalLayer(MainViewController& screen, QWidget& area);
    ~ModalLayer() override;

    void refresh();
    // The widget in which a screen's own content goes, under the title.
    QWidget& body() { return *body_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void done();

    MainViewController& screen_;
    QWidget& area_;
    QLabel* title_;
    QToolButton* backButton_;
    QToolButton* helpButton_;
    QToolButton* doneButton_;
    QWidget* body_;
};

}  // namespace md
