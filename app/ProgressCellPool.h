#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "downloads/DownloadProgressCell.h"

namespace md {

class FileDownload;

// The progress rows of the files pane's table: one cell per table row that shows a download,
// bound both ways to its job, and a stock of unbound cells for reuse. Cells live as long as the
// pool, so a front end may keep a cell's address while the row is on screen; a cell it was
// handed for a row may show another job after the next table change. Main thread only.
class ProgressCellPool {
  public:
    ProgressCellPool() = default;
    ProgressCellPool(const ProgressCellPool&) = delete;
    ProgressCellPool& operator=(const ProgressCellPool&) = delete;

    // The cell of table row `row`, showing `job`: the row's own cell when it shows that job
    // already, else a reused (or new) one that the job fills.
    DownloadProgressCell& bind(size_t row, FileDownload& job);
    // The cell of row `row`, or null when the row shows no download.
    DownloadProgressCell* cell(size_t row) const;
    // The row no longer shows a download: its cell lets go of the job and goes back to stock.
    void release(size_t row);
    // The rows that have a cell, in order.
    std::vector<size_t> boundRows() const;

  private:
    std::vector<std::unique_ptr<DownloadProgressCell>> cells_;
    std::map<size_t, DownloadProgressCell*> bound_;
    std::vector<DownloadProgressCell*> stock_;
};

}  // namespace md
