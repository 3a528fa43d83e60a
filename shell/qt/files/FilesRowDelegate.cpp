/*
 * Paints the rows of the files table and handles clicks on the buttons painted into download rows.
 * What to draw comes from the index's roles, except the pause and cancel buttons, which come from
 * the row's DownloadProgressCell. In a progress row the Size, Modified and Kind columns hold the
 * bar, the status and the buttons instead of their usual text. The buttons are pictures, not
 * widgets, so paint() and editorEvent() must take their places from the same rectangle functions.
 */
#include "shell/qt/files/FilesRowDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <cmath>

#include "downloads/DownloadProgressCell.h"
#include "shell/qt/files/FilesTableModel.h"
#include "shell/qt/widgets/Artwork.h"

namespace md {
namespace {

constexpr int kMargin = 6;
constexpr int kDot = 6;

// Finds the row by the path the index carries, not by index.row(), so the index need not come from
// `model` itself. The result may be null, and both callers check for that.
DownloadProgressCell* cellOf(const FilesTableModel& model, const QModelIndex& index) {
    return model.cellAt(model.rowOf(index.data(FilesTableModel::PathRole).toString()));
}

// A square centred vertically, about `fromRight` pixels in from the cell's right edge. It leaves 2
// pixels above and below in a low cell: a height of 20 allows a side of at most 16. At the height
// sizeHint() asks for, the side is kIconSize.
QRect square(const QRect& cell, int fromRight) {
    int side = std::min(cell.height() - 4, FilesRowDelegate::kIconSize);
    QRect box(0, 0, side, side);
    box.moveCenter(QPoint(cell.right() - fromRight - side / 2, cell.center().y()));
    return box;
}

}  // namespace

FilesRowDelegate::FilesRowDelegate(const FilesTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QRect FilesRowDelegate::cancelButtonRect(const QRect& cell) { return square(cell, kMargin); }

// Skips the cancel button and a margin on either side of it. With a side of 20 the offset is 6 * 2
// + 20 = 32: cancel takes up 6 to 26 from the right, then comes a gap of 6.
QRect FilesRowDelegate::pauseButtonRect(const QRect& cell) {
    return square(cell, kMargin * 2 + std::min(cell.height() - 4, kIconSize));
}

void FilesRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    bool progressRow =
        index.data(FilesTableModel::SectionRole).toInt() == FilesTableModel::Progress;
    int column = index.column();
    bool selected = option.state & QStyle::State_Selected;
    QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    // The text is kept aside and cleared, together with the icon, so that the style draws only the
    // background and selection. Otherwise it would show beneath what is painted below.
    QString text = base.text;
    base.text.clear();
    base.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
    // Pen, brush, font and render hints change below; the restore() at the end keeps them from
    // leaking into the next cell.
    painter->save();
    QRect area = option.rect.adjusted(kMargin, 0, -kMargin, 0);
    if (column != FilesTableModel::Name && !progressRow) {
        // The columns' own text, kept clear of the neighbouring column.
        painter->setPen(ink);
        painter->drawText(area, base.displayAlignment,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
    } else if (column == FilesTableModel::Name) {
        // The pixmap is asked for at the device's pixel ratio so that it stays sharp on a scaled
        // display.
        QPixmap icon =
            Artwork::pixmap(index.data(FilesTableModel::IconNameRole).toString().toStdString(),
                            QSize(kIconSize, kIconSize), painter->device()->devicePixelRatioF());
        // The dot's space is kept in every row, new or not, so icons and names line up. The icon
        // starts 8 pixels into the area and the name kIconSize + 14 in, which leaves 6 between
        // them.
        QRect iconRect(area.left() + kDot + 2, 0, kIconSize, kIconSize);
        iconRect.moveTop(area.center().y() - kIconSize / 2);
        if (selected) {
            // The artwork's colours would sink into the selection's: it keeps a light ground.
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(option.palette.color(QPalette::Base));
            painter->drawRoundedRect(QRectF(iconRect).adjusted(-2, -2, 2, 2), 4, 4);
        }
        if (!icon.isNull()) painter->drawPixmap(iconRect, icon);
        QFont font = option.font;
        if (index.data(FilesTableModel::NewRole).toBool()) {
            // A new file: a dot before its icon and a bold name, in the selection's ink too.
            font.setBold(true);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(selected ? ink : option.palette.color(QPalette::Highlight));
            painter->drawEllipse(QRect(area.left(), area.center().y() - kDot / 2, kDot, kDot));
        }
        QRect text = area.adjusted(kDot + kIconSize + 8, 0, 0, 0);
        painter->setFont(font);
        painter->setPen(ink);
        // The name is elided with the font it is drawn in: bold text is wider, and measuring it
        // with the regular font could let it overrun the column.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          elidedTitle(index.data().toString(), font, text.width()));
    } else if (column == FilesTableModel::Size) {
        QStyleOptionProgressBar bar;
        bar.rect = area.adjusted(0, 4, 0, -4);
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        bar.minimum = 0;
        bar.maximum = 1000;
        // The bar counts in thousandths: a progress of 0.4567 becomes 456.7 and is rounded to 457.
        bar.progress = static_cast<int>(
            std::lround(index.data(FilesTableModel::ProgressRole).toDouble() * 1000));
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    } else if (column == FilesTableModel::Modified) {
        painter->setPen(ink);
        painter->drawText(
            area, Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(index.data(FilesTableModel::StatusRole).toString(),
                                          Qt::ElideRight, area.width()));
    } else if (column == FilesTableModel::Kind) {
        // A row without a cell gets no buttons; its Kind column stays blank apart from the
        // background.
        if (DownloadProgressCell* cell = cellOf(model_, index)) {
            qreal ratio = painter->device()->devicePixelRatioF();
            auto draw = [&](const DownloadProgressCell::Button& button, const QRect& at) {
                if (button.hidden) return;
                QPixmap image = Artwork::pixmap(button.image, at.size(), ratio);
                if (!image.isNull()) painter->drawPixmap(at, image);
            };
            // Measured from option.rect, not from the narrower `area`, because editorEvent() tests
            // clicks against the same rectangle.
            draw(cell->pauseButton(), pauseButtonRect(option.rect));
            draw(cell->cancelButton(), cancelButtonRect(option.rect));
        }
    }
    painter->restore();
}

// Makes room for the icon with 4 pixels above and below, and keeps a taller row if the font needs
// one.
QSize FilesRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    return QSize(size.width(), std::max(size.height(), kIconSize + 8));
}

// Acts on the release of the left button over a visible button and returns true, so the event goes
// no further. Other events, and clicks beside the buttons, go to the base class.
bool FilesRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease && index.column() == FilesTableModel::Kind) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        DownloadProgressCell* cell = cellOf(model_, index);
        if (cell && mouse->button() == Qt::LeftButton) {
            QPoint at = mouse->position().toPoint();
            // The hidden check matters because the rectangle exists whether or not the button is
            // drawn; without it a click on an empty spot would press it.
            if (!cell->pauseButton().hidden && pauseButtonRect(option.rect).contains(at)) {
                cell->pressPauseButton();
                // Returns straight after the press, so the cell is not used again once its action
                // has run.
                return true;
            }
            if (!cell->cancelButton().hidden && cancelButtonRect(option.rect).contains(at)) {
                cell->pressCancelButton();
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Cuts from the middle so that both the start of a long name and its extension stay readable.
QString FilesRowDelegate::elidedTitle(const QString& title, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(title, Qt::ElideMiddle, width);
}

}  // namespace md
