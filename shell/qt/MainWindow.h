#pragma once

#include <QMainWindow>
#include <functional>

class QStackedWidget;

namespace md {

// The desktop application's window: the controls above, the current tab's page and the found
// links beside it. The pages of the other tabs wait, hidden, in the same page area.
class MainWindow final : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where the web views' pages go.
    QStackedWidget& pageArea() { return *pageArea_; }
    // Shows `page` (a widget of the page area); null leaves the page shown as it is.
    void showPage(QWidget* page);
    // Puts `top` above the page area and `side` beside it. The window does not own them: each
    // takes itself out when it is destroyed.
    void setControls(QWidget* top, QWidget* side);
    // Asked when the user closes the window; false keeps it open (the guard may close it later).
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QStackedWidget* pageArea_;
    std::function<bool()> closeGuard_;
};

}  // namespace md
