#pragma once

#include <QWidget>

class QListWidget;
class QToolButton;

namespace md {

class BookmarksViewController;

// The bookmarks screen, drawn in the modal layer from the core's view state: two-line rows
// (title above, address below) with the screen's icons, the add row first. A click opens the
// row. Edit/Done toggles editing, in which the user's own rows are dragged to a new place and
// deleted with Delete or the row's delete button; the add row and the preset sites stay.
// refresh() redraws after the core has changed. Main thread only; the screen outlives the view.
class BookmarksView final : public QWidget {
    Q_OBJECT

  public:
    explicit BookmarksView(BookmarksViewController& screen, QWidget* parent = nullptr);

    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rowsMoved(int from, int to);
    void deleteSelected();

    BookmarksViewController& screen_;
    QToolButton* editButton_;
    QToolButton* deleteButton_;
    QListWidget* list_;
    bool refreshing_ = false;
};

}  // namespace md
