#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QToolButton;

namespace md {

class UploadBridge;

// The upload pickers of one tab in one sheet over the window: the screen on top of the core's
// picker stack drawn as a list under a bar with Back, Done and Cancel. Closing the sheet is the
// top picker's Cancel. Main thread only; the bridge outlives the time it is shown.
class UploadSheet final : public QDialog {
    Q_OBJECT

  public:
    explicit UploadSheet(QWidget* parent);

    // Draws `bridge`'s pickers and shows the sheet while they are presented; null hides it.
    void show(UploadBridge* bridge);
    UploadBridge* bridge() const { return bridge_; }

    QListWidget& list() { return *list_; }
    QToolButton& backButton() { return *back_; }
    QToolButton& doneButton() { return *done_; }
    QToolButton& cancelButton() { return *cancel_; }
    // A tap on the row at `index` of the list.
    void tapRow(int index);

  protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void draw();
    // Done or Cancel of the picker on top.
    void pressBarButton(bool done);

    UploadBridge* bridge_ = nullptr;
    QToolButton* back_;
    QLabel* title_;
    QToolButton* done_;
    QToolButton* cancel_;
    QListWidget* list_;
};

}  // namespace md
