/*
 * Serves the files pane to a Qt view row by row and paints an entry as a bold title over a smaller
 * detail line, with its icon in the second column. paneRow() asks the pane for a row when data()
 * first needs it and keeps the answer, so the several role lookups of one paint cost a single
 * request. The cache takes its size from the pane in the constructor and in reload(), so reload()
 * has to follow a change of the listing. The painter gets its texts, colours and icon names
 * through the model's roles.
 */
#include "shell/qt/files/FilesRowModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include "shell/qt/widgets/Artwork.h"

namespace md {
namespace {

constexpr int kMargin = 10;

// A font set in pixels reports a point size of -1, which cannot be scaled, so 8 points stand in.
// Otherwise the size shrinks to 85 percent: 10 points become 8.5.
QFont detailFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.85 : 8);
    return font;
}

}  // namespace

FilesRowModel::FilesRowModel(FilesPane& pane, QObject* parent)
    : QAbstractTableModel(parent), pane_(pane) {
    // The slots start empty, so building the model asks the pane for its row count but for no row.
    rows_.resize(pane_.rowCount());
}

void FilesRowModel::reload() {
    beginResetModel();
    // assign() empties the slots; resize() would keep old answers for the row numbers that
    // survive.
    rows_.assign(pane_.rowCount(), std::nullopt);
    endResetModel();
}

const FilesPane::Row& FilesRowModel::paneRow(int row) const {
    // at() throws for a row out of range, a negative one included, since the cast makes it huge.
    // The returned reference holds until reload() empties the slot.
    std::optional<FilesPane::Row>& cached = rows_.at(static_cast<size_t>(row));
    if (!cached) cached = pane_.row(static_cast<size_t>(row));
    return *cached;
}

int FilesRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FilesRowModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant FilesRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FilesPane::Row& row = paneRow(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return index.column() == kEntryColumn ? QString::fromStdString(row.title) : QVariant();
        case DetailRole:
            return QString::fromStdString(row.detail);
        case DetailRedRole:
            return row.detailRed;
        case IconNameRole:
            return QString::fromStdString(row.icon);
        case DownloadRole:
            return row.download.has_value();
        case RenameButtonRole:
            return row.renameButton;
        case EditableRole:
            return row.editable;
        default:
            return {};
    }
}

void FilesRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // With text and icon left in, the style would draw them beneath the two lines painted below.
    base.text.clear();
    base.icon = QIcon();
    // The background and the selection, from the style.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
    // What a widget covers (a progress row, a mode's button) is drawn by that widget; a
    // download row without one falls back to its name.
    auto* view = qobject_cast<const QAbstractItemView*>(widget);
    if (view && view->indexWidget(index)) return;
    if (index.column() == FilesRowModel::kAccessoryColumn) {
        QPixmap icon =
            Artwork::pixmap(index.data(FilesRowModel::IconNameRole).toString().toStdString(),
                            QSize(kIconSize, kIconSize), painter->device()->devicePixelRatioF());
        QRect target(0, 0, kIconSize, kIconSize);
        target.moveCenter(option.rect.center());
        if (!icon.isNull()) painter->drawPixmap(target, icon);
        return;
    }

    painter->save();
    // A 56 pixel row loses 4 pixels above and below; the remaining 48 split into 24 for the title
    // and 24 for the detail. An odd pixel goes to the detail line.
    QRect area = option.rect.adjusted(kMargin, 4, -4, -4);
    bool selected = option.state & QStyle::State_Selected;
    QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QFont titleFont = option.font;
    titleFont.setBold(true);
    QFont lineFont = detailFont(option.font);
    QFontMetrics titleMetrics(titleFont);
    QRect titleRect(area.left(), area.top(), area.width(), area.height() / 2);
    QRect detailRect(area.left(), titleRect.bottom() + 1, area.width(),
                     area.height() - titleRect.height());
    painter->setFont(titleFont);
    painter->setPen(ink);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignBottom,
                      elidedTitle(index.data().toString(), titleFont, area.width()));
    painter->setFont(lineFont);
    bool red = index.data(FilesRowModel::DetailRedRole).toBool();
    // Red wins over the selection's text colour, so the mark stays visible on a chosen row.
    painter->setPen(red ? QColor(Qt::red) : ink);
    painter->drawText(
        detailRect, Qt::AlignLeft | Qt::AlignTop,
        QFontMetrics(lineFont).elidedText(index.data(FilesRowModel::DetailRole).toString(),
                                          Qt::ElideRight, area.width()));
    painter->restore();
}

QSize FilesRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return QSize(size.width(), kRowHeight);
}

QString FilesRowDelegate::elidedTitle(const QString& title, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(title, Qt::ElideMiddle, width);
}

}  // namespace md
