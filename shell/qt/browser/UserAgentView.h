#pragma once

#include <QWidget>

class QListWidget;

namespace md {

class UserAgentViewController;

// The user-agent chooser, drawn from the core's view state: the four identities as two-line
// rows (name above, identity text below), the stored one checked. A click chooses the row.
// refresh() redraws, as when the chooser is shown again. Main thread only; the chooser outlives
// the view.
class UserAgentView final : public QWidget {
    Q_OBJECT

  public:
    explicit UserAgentView(UserAgentViewController& chooser, QWidget* parent = nullptr);

    void refresh();

  private:
    UserAgentViewController& chooser_;
    QListWidget* list_;
};

}  // namespace md
