/*
 * Lends progress cells to table rows: bind takes a cell from the stock, or creates one when the
 * stock is empty, and release returns it. cells_ owns every cell, while bound_ and stock_ hold
 * plain pointers, a cell being in one or the other between calls.
 */
#include "app/ProgressCellPool.h"

#include "downloads/FileDownload.h"

namespace md {

DownloadProgressCell& ProgressCellPool::bind(size_t row, FileDownload& job) {
    if (auto it = bound_.find(row); it != bound_.end()) {
        DownloadProgressCell& cell = *it->second;
        if (cell.filedownload() == &job) return cell;
        // The released cell lands at the back of the stock, so the code below takes that same cell
        // again for the new job.
        release(row);
    }
    DownloadProgressCell* cell = nullptr;
    if (!stock_.empty()) {
        cell = stock_.back();
        stock_.pop_back();
    } else {
        cells_.push_back(std::make_unique<DownloadProgressCell>());
        cell = cells_.back().get();
    }
    bound_[row] = cell;
    cell->showDownload(job);
    return *cell;
}

DownloadProgressCell* ProgressCellPool::cell(size_t row) const {
    auto it = bound_.find(row);
    return it == bound_.end() ? nullptr : it->second;
}

void ProgressCellPool::release(size_t row) {
    auto it = bound_.find(row);
    if (it == bound_.end()) return;
    DownloadProgressCell* cell = it->second;
    bound_.erase(it);
    cell->prepareForReuse();
    stock_.push_back(cell);
}

std::vector<size_t> ProgressCellPool::boundRows() const {
    std::vector<size_t> rows;
    for (const auto& [row, cell] : bound_) rows.push_back(row);
    return rows;
}

}  // namespace md
