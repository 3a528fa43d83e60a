/*
 * Builds a chooser row from a list entry and carries a toggle back to the list. The tag is the
 * entry's index: a press hands it to the delegate, and applyCheck uses it to find the entry, so a
 * row is valid only until its list is reordered or reloaded.
 */
#include "files/ExportTableViewCell.h"

namespace md {

void ExportTableViewCell::pressCheckButton() {
    checked = !checked;
    if (checkedDelegate) checkedDelegate->cellChecked(tag, checked);
}

ExportTableViewCell ExportTableViewCell::forEntry(const std::vector<FileInfo>& entries,
                                                  size_t index,
                                                  ExportCellCheckedDelegate* checkedDelegate) {
    if (index >= entries.size()) return {};
    const FileInfo& entry = entries[index];
    // Any flag but kPlain shows as checked, kSavedToPhotos included.
    return ExportTableViewCell(static_cast<int>(index), entry.flag != FileInfo::kPlain, entry.name,
                               FileInfo::getFileSize(entry, FileInfo::shortDateFormatter(),
                                                     FileInfo::shortTimeFormatter()),
                               checkedDelegate);
}

bool ExportTableViewCell::applyCheck(std::vector<FileInfo>& entries, int tag, bool checked) {
    if (tag < 0 || static_cast<size_t>(tag) >= entries.size()) return false;
    entries[static_cast<size_t>(tag)].flag = checked ? FileInfo::kChecked : FileInfo::kPlain;
    return true;
}

}  // namespace md
