/*
 * Turns the pane's listing into table rows and keeps them current by difference. update() takes a
 * snapshot from read(), drops the rows whose path is gone, overwrites the changed ones and appends
 * the new ones; their order on screen is left to the sort proxy. It then hooks the progress cells
 * again, so that a cell's change finds its row by path and repaints it. The cells are borrowed:
 * letGo() writes to the ones followed so far, so they must still exist at the next update() and
 * when the model is destroyed.
 */
#include "shell/qt/files/FilesTableModel.h"

#include <QLocale>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <set>

#include "downloads/DownloadProgressCell.h"
#include "files/FileUtils.h"
#include "files/FilesPane.h"

namespace md {
namespace {

// The first match wins, so a running download named "clip.mp4" is "Downloading" and not "Video". A
// name that fits no test shows its extension and "file", or plain "File" when it has none.
QString kindOf(const FileInfo& entry, const FilesPane::Row& row) {
    if (entry.isDir) return QStringLiteral("Folder");
    if (row.download) return QStringLiteral("Downloading");
    if (entry.isIncompleteDownload()) return QStringLiteral("Partial download");
    if (FileUtils::isMusicFile(entry.name)) return QStringLiteral("Music");
    if (FileUtils::isMovieFile(entry.name)) return QStringLiteral("Video");
    if (FileUtils::isZipFile(entry.name)) return QStringLiteral("Zip archive");
    std::string ext = FileUtils::upperExtension(entry.name);
    return ext.empty() ? QStringLiteral("File") : QString::fromStdString(ext) + " file";
}

// Texts in the order a person counts: "clip 9" before "clip 10"; runs of digits compare by
// their value, everything else character by character.
int countingCompare(const QString& a, const QString& b) {
    // The two positions move separately because equal numbers can differ in length, as in "clip
    // 007" and "clip 7".
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit()) ++endA;
            while (endB < b.size() && b[endB].isDigit()) ++endB;
            QStringView runA = QStringView(a).sliced(i, endA - i);
            QStringView runB = QStringView(b).sliced(j, endB - j);
            while (runA.size() > 1 && runA.front() == u'0') runA = runA.sliced(1);
            while (runB.size() > 1 && runB.front() == u'0') runB = runB.sliced(1);
            // Leading zeros are gone by now, with one digit kept so that zero stays "0". The
            // longer run is then the larger number: for "clip 9" and "clip 10" the sizes 1 and 2
            // give -1. Nothing is converted to an integer, so a very long run cannot overflow.
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            // Runs of equal length sort by value when compared digit by digit, "12" before "15".
            if (int order = runA.compare(runB); order != 0) return order;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text has run out, and the one with characters left sorts after it: "clip" against "clip
    // 2" gives 0 - 1 = -1. If both ended together the result is 0, which also happens for "clip
    // 07" and "clip 7".
    return (a.size() - i > 0) - (b.size() - j > 0);
}

}  // namespace

// Cuts the seconds out of the locale's own short pattern, so its 12 or 24 hour style survives; a
// pattern without ":ss" passes unchanged.
QString FilesTableModel::modifiedText(const QDateTime& when) {
    QLocale locale;
    // Seconds say nothing in a file list.
    QString time = locale.timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss"));
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), time);
}

// update() repaints a row only when this says it differs, so a new field of Entry must be added
// here or its changes stay off the screen. The cell is compared as a pointer: progress inside the
// same cell is reported through follow() instead.
bool FilesTableModel::Entry::operator==(const Entry& other) const {
    return path == other.path && name == other.name && section == other.section &&
           isNew == other.isNew && size == other.size && sizeText == other.sizeText &&
           modified == other.modified && kind == other.kind && icon == other.icon &&
           cell == other.cell;
}

FilesTableModel::FilesTableModel(FilesPane& pane, CellForRow cellForRow, QObject* parent)
    : QAbstractTableModel(parent), pane_(pane), cellForRow_(std::move(cellForRow)) {
    update();
}

// The cells' callbacks capture this model, so they have to be cleared before it goes.
FilesTableModel::~FilesTableModel() { letGo(); }

std::vector<FilesTableModel::Entry> FilesTableModel::read() const {
    std::vector<Entry> entries;
    const std::vector<FileInfo>& files = pane_.files();
    // The counter is the pane's own row number, shared by files(), row() and cellForRow_. Skipped
    // entries must still count, or later rows would get another entry's details.
    for (size_t i = 0; i < files.size(); ++i) {
        const FileInfo& info = files[i];
        if (info.isDir && info.flag != FileInfo::kPlain) continue;  // ".."
        FilesPane::Row row = pane_.row(i);
        Entry entry;
        entry.path = QString::fromStdString(info.fullPath());
        entry.name = QString::fromStdString(info.name);
        entry.icon = QString::fromStdString(row.icon);
        entry.kind = kindOf(info, row);
        // The date is in seconds and is rounded to whole milliseconds: 1.5 becomes 1500. Without a
        // date the field stays invalid and the Modified column is blank.
        if (info.modificationDate)
            entry.modified = QDateTime::fromMSecsSinceEpoch(
                static_cast<qint64>(std::llround(*info.modificationDate * 1000)));
        if (row.download) {
            entry.section = Progress;
            // The cell may be null. The row then still sorts among the downloads, but ProgressRole
            // and StatusRole give nothing.
            entry.cell = cellForRow_ ? cellForRow_(i) : nullptr;
            entry.size = static_cast<qint64>(info.size);
        } else if (info.isDir) {
            entry.section = Folder;
            entry.sizeText = QString::fromStdString(row.detail);
            // The count is read back from the first word of the detail text: "12 items" would give
            // 12. A first word that is no number gives 0.
            entry.size = entry.sizeText.section(QLatin1Char(' '), 0, 0).toLongLong();
        } else {
            entry.section = File;
            entry.isNew = row.detailRed;
            // The pane names the new files' icons "…new.png"; the list marks them by the name.
            entry.icon.replace(QStringLiteral("new.png"), QStringLiteral(".png"));
            entry.size = static_cast<qint64>(info.size);
            // A partial download keeps the pane's own text. For the rest the size is written in
            // powers of 1000 with one decimal, so 1500000 bytes read "1.5 MB" in an English
            // locale.
            entry.sizeText =
                info.isIncompleteDownload()
                    ? QString::fromStdString(row.detail)
                    : QLocale().formattedDataSize(entry.size, 1, QLocale::DataSizeSIFormat);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void FilesTableModel::update() {
    std::vector<Entry> fresh = read();
    std::set<QString> wanted;
    for (const Entry& entry : fresh) wanted.insert(entry.path);
    // Gone rows, from the end so the rows before keep their numbers.
    for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
        if (wanted.count(rows_[static_cast<size_t>(row)].path)) continue;
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }
    for (Entry& entry : fresh) {
        int row = rowOf(entry.path);
        if (row >= 0) {
            Entry& kept = rows_[static_cast<size_t>(row)];
            // An unchanged row sends no signal, so the view does not repaint it and the proxy does
            // not sort it again.
            if (kept == entry) continue;
            kept = std::move(entry);
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
            continue;
        }
        // New rows go to the end whatever their name or section; the proxy places them.
        int at = static_cast<int>(rows_.size());
        beginInsertRows({}, at, at);
        rows_.push_back(std::move(entry));
        endInsertRows();
    }
    // A path may have a different cell now, or none. Clearing the old hooks first keeps a cell
    // that left the list from reporting for it.
    letGo();
    for (const Entry& entry : rows_)
        if (entry.cell) follow(entry.cell, entry.path);
}

void FilesTableModel::follow(DownloadProgressCell* cell, const QString& path) {
    followed_.push_back(cell);
    // The path is captured and not the row number, which shifts when rows above are removed. This
    // takes the place of a callback the cell already had.
    cell->onChange = [this, path] {
        int row = rowOf(path);
        if (row >= 0) emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    };
}

void FilesTableModel::letGo() {
    for (DownloadProgressCell* cell : followed_) cell->onChange = nullptr;
    followed_.clear();
}

int FilesTableModel::rowOf(const QString& path) const {
    for (size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].path == path) return static_cast<int>(row);
    return -1;
}

// A row out of range, such as the -1 of rowOf(), gives an empty path.
QString FilesTableModel::pathAt(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].path : QString();
}

// Accepts the -1 of rowOf(), so cellAt(rowOf(path)) is null for a path that has left the list.
DownloadProgressCell* FilesTableModel::cellAt(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].cell : nullptr;
}

int FilesTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FilesTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FilesTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Entry& entry = rows_[static_cast<size_t>(index.row())];
    auto column = static_cast<Column>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case Name:
                    return entry.name;
                case Size:
                    return entry.sizeText;
                case Modified:
                    return entry.modified.isValid() ? modifiedText(entry.modified) : QString();
                case Kind:
                    return entry.kind;
                default:
                    return {};
            }
        case Qt::ToolTipRole:
            return column == Name ? entry.name : QVariant();
        case Qt::TextAlignmentRole:
            return column == Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        // Sorting needs the values behind the texts: as text, "900 kB" would come after "1.5 MB".
        case SortRole:
            switch (column) {
                case Name:
                    return entry.name.toCaseFolded();
                case Size:
                    return entry.size;
                case Modified:
                    return entry.modified.toMSecsSinceEpoch();
                case Kind:
                    return entry.kind;
                default:
                    return {};
            }
        case PathRole:
            return entry.path;
        case SectionRole:
            return static_cast<int>(entry.section);
        case NewRole:
            return entry.isNew;
        case IconNameRole:
            return entry.icon;
        case ProgressRole:
            if (!entry.cell) return {};
            // The finite test has to come first, because std::clamp would pass a NaN through. NaN
            // and infinity draw an empty bar, and 1.02 is held at 1.0.
            return std::isfinite(entry.cell->progress())
                       ? std::clamp(static_cast<double>(entry.cell->progress()), 0.0, 1.0)
                       : 0.0;
        case StatusRole:
            if (!entry.cell) return {};
            // A visible message takes the place of the size text, as both share one cell.
            return QString::fromStdString(entry.cell->message().hidden
                                              ? entry.cell->mbDownloaded().text
                                              : entry.cell->message().text);
        default:
            return {};
    }
}

QVariant FilesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Name:
            return QStringLiteral("Name");
        case Size:
            return QStringLiteral("Size");
        case Modified:
            return QStringLiteral("Modified");
        case Kind:
            return QStringLiteral("Kind");
        default:
            return {};
    }
}

Qt::ItemFlags FilesTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Progress rows get no drag flag, so a download still in the list cannot be dragged out as a
    // file.
    if (index.isValid() && rows_[static_cast<size_t>(index.row())].section != Progress)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList FilesTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// The view hands over an index for each selected cell, so two chosen rows arrive as eight indexes.
// The set lets a row through once, which leaves two addresses. The caller owns the returned
// object.
QMimeData* FilesTableModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    std::set<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && rows.insert(index.row()).second)
            urls << QUrl::fromLocalFile(pathAt(index.row()));
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// With copying as the sole offer, a drop target is not invited to move the files out of the
// folder.
Qt::DropActions FilesTableModel::supportedDragActions() const { return Qt::CopyAction; }

bool FilesSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    int leftSection = left.data(FilesTableModel::SectionRole).toInt();
    int rightSection = right.data(FilesTableModel::SectionRole).toInt();
    if (leftSection != rightSection) {
        // Qt turns the answer round for a descending order: the sections stay on top.
        bool before = leftSection < rightSection;
        // For a descending order Qt asks with the sides swapped, lessThan(file, folder): 2 < 1 is
        // false, turned round it is true, and the folder still goes first.
        return sortOrder() == Qt::AscendingOrder ? before : !before;
    }
    QVariant a = left.data(FilesTableModel::SortRole);
    QVariant b = right.data(FilesTableModel::SortRole);
    // Name and Kind have text keys and use the counting order; sizes and dates are numbers and
    // compare as such. Equal keys, such as two rows of kind "Video", drop through to the name.
    if (a.typeId() == QMetaType::QString) {
        int order = countingCompare(a.toString(), b.toString());
        if (order != 0) return order < 0;
    } else if (a != b) {
        return QVariant::compare(a, b) == QPartialOrdering::Less;
    }
    // Equal keys fall back on the name, so the order never depends on the folder's.
    return countingCompare(left.sibling(left.row(), FilesTableModel::Name)
                               .data(FilesTableModel::SortRole)
                               .toString(),
                           right.sibling(right.row(), FilesTableModel::Name)
                               .data(FilesTableModel::SortRole)
                               .toString()) < 0;
}

}  // namespace md
