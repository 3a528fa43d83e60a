#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

#include "files/FilesPane.h"

namespace md {

// The rows of the files pane as a table model: column 0 holds the entry (name, detail line),
// column 1 the accessory (the icon, or the row's button in rename and delete mode). Rows are
// asked of the pane when first drawn and kept until reload(). Main thread only.
class FilesRowModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { kEntryColumn = 0, kAccessoryColumn = 1 };
    enum Role {
        DetailRole = Qt::UserRole + 1,  // QString: the second line
        DetailRedRole,                  // bool: the detail line is drawn red (a new file)
        IconNameRole,                   // QString: the artwork name ("movienew.png")
        DownloadRole,                   // bool: the row shows a download's progress row
        RenameButtonRole,               // bool: a "Rename" button in place of the icon
        EditableRole,                   // bool: the row carries a delete control
    };

    explicit FilesRowModel(FilesPane& pane, QObject* parent = nullptr);

    // The pane's listing or mode changed: every row is asked for again.
    void reload();
    const FilesPane::Row& paneRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    FilesPane& pane_;
    mutable std::vector<std::optional<FilesPane::Row>> rows_;
};

// Draws a file row: the name (elided in the middle, so the extension stays readable) over the
// detail line (red for a new file), and the icon in the accessory column.
class FilesRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 56;
    static constexpr int kIconSize = 32;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The two lines as drawn into `width` pixels with `font`.
    static QString elidedTitle(const QString& title, const QFont& font, int width);
};

}  // namespace md
