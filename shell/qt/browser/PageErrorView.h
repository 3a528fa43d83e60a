#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace md {

class MainViewController;

// The page a tab shows when its page could not be loaded: what failed, the address, the
// engine's reason and Try Again, drawn from the current tab's view state. It lies over the
// page area (a child of it, outside its stack) and follows its size. refresh() redraws after
// the core has changed. Main thread only; the screen outlives the view.
class PageErrorView final : public QWidget {
    Q_OBJECT

  public:
    PageErrorView(MainViewController& screen, QWidget& pageArea);

    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MainViewController& screen_;
    QLabel* title_;
    QLabel* message_;
    QLabel* reason_;
    QPushButton* tryAgain_;
};

}  // namespace md
