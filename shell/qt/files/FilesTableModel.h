#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace md {

class DownloadProgressCell;
class FilesPane;

// The files pane's listing as a desktop file list: one row per entry of the current folder,
// keyed by its path, the downloads running in it first. update() diffs the listing against the
// rows by path (rows inserted, removed, changed), never resetting, so a view keeps its selection
// and scroll through a re-read. The ".." entry is left out: the list's keys and the path bar go
// up. A download's row follows its progress cell, repainting only itself. Main thread only.
class FilesTableModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Name = 0, Size, Modified, Kind, ColumnCount };
    enum Role {
        SortRole = Qt::UserRole + 1,  // raw values: name folded, bytes, seconds, kind
        PathRole,                     // QString: the entry's full path
        SectionRole,                  // int: 0 a download's progress row, 1 a folder, 2 a file
        NewRole,                      // bool: a file changed in the last half hour
        IconNameRole,                 // QString: the artwork name
        ProgressRole,                 // double 0…1: a progress row's bar; else invalid
        StatusRole,                   // QString: a progress row's size text or message
    };
    enum Section { Progress = 0, Folder = 1, File = 2 };

    using CellForRow = std::function<DownloadProgressCell*(size_t paneRow)>;

    FilesTableModel(FilesPane& pane, CellForRow cellForRow, QObject* parent = nullptr);
    ~FilesTableModel() override;

    // Reads the pane's listing again and applies the difference.
    void update();
    // The row of the entry at `path`; -1 when none.
    int rowOf(const QString& path) const;
    QString pathAt(int row) const;
    // A date as the Modified column shows it: the locale's short date and time.
    static QString modifiedText(const QDateTime& when);
    // The progress cell a download's row draws; null for a file row.
    DownloadProgressCell* cellAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

  private:
    struct Entry {
        QString path;
        QString name;
        Section section = File;
        bool isNew = false;
        qint64 size = 0;  // bytes; a folder's entry count
        QString sizeText;
        QDateTime modified;
        QString kind;
        QString icon;
        DownloadProgressCell* cell = nullptr;
        bool operator==(const Entry& other) const;
    };
    std::vector<Entry> read() const;
    void follow(DownloadProgressCell* cell, const QString& path);
    void letGo();

    FilesPane& pane_;
    CellForRow cellForRow_;
    std::vector<Entry> rows_;
    std::vector<DownloadProgressCell*> followed_;
};

// Sorts the list by the clicked column with the progress rows, then the folders, first in
// either order.
class FilesSortProxy final : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace md
