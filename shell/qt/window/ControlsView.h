#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QScrollArea;
class QToolButton;

namespace md {

class MainViewController;

// The tab strip and the current tab's header bar above the page, and the links panel below
// it, drawn from the main screen's state and nothing else: every click goes back to the core,
// and refresh() redraws after the core has changed.
class ControlsView final : public QWidget {
    Q_OBJECT

  public:
    explicit ControlsView(MainViewController& screen, QWidget* parent = nullptr);
    // The links panel is a widget of its own, placed elsewhere: it goes with this view.
    ~ControlsView() override;

    // The links panel (its strip and the list), placed by the window below the page.
    QWidget& linksList();

    void refresh();
    // Puts the application menu's button at the end of the top row.
    void addMenuButton(QToolButton* button);
    // The network is in use (the pages' loads and the downloads): the spinner turns.
    void setNetworkBusy(bool busy);

  signals:
    // A short word for the status strip: why a key did nothing.
    void notice(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Ctrl+L address, Ctrl+K search, Ctrl+T new tab, Ctrl+W close tab, Ctrl+Tab / Ctrl+PgDn and
    // back, Alt+1 … 5 the tabs, Ctrl+J files and back, Ctrl+Shift+L the links list, Alt+Left/Right
    // back and forward, F5 reload, Escape leaves a field (the key table lists them all).
    void addShortcuts();
    void addTab();
    // Return on a link: the same question as a click.
    void askForLink(int row);
    // Shows the rows whose link contains the filter's text.
    void filterLinks();
    void buildStrip();
    void buildLinksPanel();
    void refreshTabs();
    void refreshHeader();
    void refreshLinks();
    void refreshBusy();
    void cancelEditing();

    MainViewController& screen_;
    QToolButton* filesButton_;
    QScrollArea* stripScroll_;
    QWidget* strip_;
    std::vector<QToolButton*> tabButtons_;
    std::vector<QToolButton*> closeButtons_;
    QToolButton* addButton_;
    QProgressBar* spinner_;
    QToolButton* infoButton_;
    QWidget* header_;
    QToolButton* backButton_;
    QToolButton* forwardButton_;
    QToolButton* refreshButton_;
    QToolButton* bookmarksButton_;
    QLineEdit* urlField_;
    QToolButton* cancelButton_;
    QLineEdit* searchField_;
    QWidget* linksBox_;
    QToolButton* linksStrip_;
    QLineEdit* linksFilter_;
    QListWidget* links_;
    QHBoxLayout* topRow_ = nullptr;
    bool networkBusy_ = false;
    // The links the list shows, row for row, so that a redraw that changes nothing costs
    // nothing and a click always names the link drawn in its row.
    std::vector<std::string> shownLinks_;
};

}  // namespace md
