#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace md {

class PasscodeViewController;

// The lock cover: fills the whole window (no dialog to move aside) with the product name, the
// masked field, OK and Quit, over everything else the window shows. It is up while the core's
// cover is; refresh() follows it. Main thread only; the window and the controller must outlive
// it.
class PasscodeCover final : public QWidget {
    Q_OBJECT

  public:
    PasscodeCover(PasscodeViewController& controller, QWidget& window);
    ~PasscodeCover() override;

    // Shown or hidden as the core says; refreshed from its state.
    void setUp(bool up);
    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    PasscodeViewController& controller_;
    QWidget& window_;
    QLabel* name_;
    QLineEdit* field_;
    QPushButton* ok_;
    QPushButton* quit_;
};

}  // namespace md
