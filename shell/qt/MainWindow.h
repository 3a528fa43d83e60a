#pragma once

#include <QMainWindow>

class QStackedWidget;

namespace md {

// The desktop application's window. For now it shows the current tab's page and nothing else;
// the pages of the other tabs wait, hidden, in the same page area.
class MainWindow final : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where the web views' pages go.
    QStackedWidget& pageArea() { return *pageArea_; }
    // Shows `page` (a widget of the page area); null leaves the page shown as it is.
    void showPage(QWidget* page);

  private:
    QStackedWidget* pageArea_;
};

}  // namespace md
