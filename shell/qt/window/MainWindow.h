#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QStackedWidget;

namespace md {

// The desktop application's window: the controls above, the current tab's page (or the files
// pane) and the found links below it. The pages of the other tabs wait, hidden, in the same
// page area.
class MainWindow final : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where the web views' pages go.
    QStackedWidget& pageArea() { return *pageArea_; }
    // The area the page or the files pane fills; modal screens lie over it.
    QWidget& contentArea();
    // Shows `page` (a widget of the page area); null leaves the page shown as it is.
    void showPage(QWidget* page);
    // Puts `top` above the page area and `panel` below it. The window does not own them: each
    // takes itself out when it is destroyed.
    void setControls(QWidget* top, QWidget* panel);
    // The files pane, shown instead of the pages while showFiles(true); the window owns it and
    // drops the one it replaces. Until one is given a plain placeholder stands in.
    void setFilesArea(QWidget* files);
    void showFiles(bool files);
    bool showsFiles() const;
    // A short word in the status strip, for a few seconds.
    void showNotice(const QString& text);
    static constexpr int kNoticeMs = 5'000;
    // Asked when the user closes the window; false keeps it open (the guard may close it later).
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QStackedWidget* modes_;
    QStackedWidget* pageArea_;
    // Null once a files area given by the caller was destroyed by it.
    QPointer<QWidget> filesArea_;
    std::function<bool()> closeGuard_;
};

}  // namespace md
