#pragma once

#include <QStyledItemDelegate>

namespace md {

class FilesTableModel;

// Draws the file list's rows: the icon and the name (bold with a dot for a new file, elided in
// the middle so the extension stays readable), and a download's progress row in the same font
// and height: its bar under Size, its size text or message under Modified, and its pause and
// cancel buttons under Kind, which a click presses. Main thread only.
class FilesRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kIconSize = 20;

    FilesRowDelegate(const FilesTableModel& model, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static QString elidedTitle(const QString& title, const QFont& font, int width);
    // Where a progress row's pause and cancel buttons sit in its Kind cell.
    static QRect pauseButtonRect(const QRect& cell);
    static QRect cancelButtonRect(const QRect& cell);

  private:
    const FilesTableModel& model_;
};

}  // namespace md
