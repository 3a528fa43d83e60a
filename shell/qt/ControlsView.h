#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace md {

class MainViewController;

// The tab strip and the current tab's header bar above the page, and the links the scanner
// found beside it, drawn from the main screen's state and nothing else: every click goes back
// to the core, and refresh() redraws after the core has changed.
class ControlsView final : public QWidget {
    Q_OBJECT

  public:
    explicit ControlsView(MainViewController& screen, QWidget* parent = nullptr);
    // The links list is a widget of its own, placed elsewhere: it goes with this view.
    ~ControlsView() override;

    // The links list, placed by the window beside the page.
    QWidget& linksList();

    void refresh();

  private:
    // Ctrl+L address, Ctrl+K search, Ctrl+T new tab, Ctrl+W close tab, Alt+Left/Right back and
    // forward, F5 reload, Escape leaves a field.
    void addShortcuts();
    void refreshTabs();
    void refreshHeader();
    void refreshLinks();

    MainViewController& screen_;
    std::vector<QToolButton*> tabButtons_;
    QToolButton* addButton_;
    QToolButton* backButton_;
    QToolButton* forwardButton_;
    QToolButton* refreshButton_;
    QLineEdit* urlField_;
    QLineEdit* searchField_;
    QWidget* linksBox_;
    QLabel* linksTitle_;
    QListWidget* links_;
    // The links the list shows, row for row, so that a redraw that changes nothing costs
    // nothing and a click always names the link drawn in its row.
    std::vector<std::string> shownLinks_;
};

}  // namespace md
