#pragma once

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QStackedWidget;
class QTabBar;

namespace md {

class QtWebProfile;
class QtWebView;

// The desktop application's window: the strip of the five browser tabs, the address field and
// the page area, each tab with its own web view. It only wires the views to the widgets; the
// tab controllers of the browser take over the views' delegates.
class MainWindow final : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int kTabCount = 5;

    explicit MainWindow(QtWebProfile& profile, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Loads the address in the tab (0-based) and shows that tab.
    void open(int tab, const std::string& url);
    QtWebView& view(int tab);
    int currentTab() const;

  signals:
    // A tab's page finished loading (or failed: `ok` false), with its title.
    void pageLoaded(int tab, bool ok, const QString& title);

  private:
    class Tab;

    void showTab(int tab);
    void showAddress(int tab);
    void addressEntered();
    void tabChanged(int tab);

    QTabBar* tabStrip_;
    QLineEdit* addressField_;
    QStackedWidget* pageArea_;
    std::vector<std::unique_ptr<Tab>> tabs_;
};

}  // namespace md
