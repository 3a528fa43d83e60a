#pragma once

#include <string>
#include <vector>

#include "files/ExportCellCheckedDelegate.h"
#include "files/FileInfo.h"

namespace md {

// The check-box row of the choosers as view state: the check button, the name and the
// information line. Main thread.
class ExportTableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "export cell";
    static constexpr const char* kCheckedImage = "checked.png";
    static constexpr const char* kUncheckedImage = "unchecked.png";

    ExportTableViewCell() = default;
    ExportTableViewCell(int tag, bool checked, std::string fileName, std::string fileInfo,
                        ExportCellCheckedDelegate* checkedDelegate)
        : tag(tag),
          checked(checked),
          fileName(std::move(fileName)),
          fileInfo(std::move(fileInfo)),
          checkedDelegate(checkedDelegate) {}

    // The row of `entries[index]` in a chooser list (empty past the end): checked while its
    // flag is set, the name and the detail line.
    static ExportTableViewCell forEntry(const std::vector<FileInfo>& entries, size_t index,
                                        ExportCellCheckedDelegate* checkedDelegate);
    // A chooser's answer to a toggled row: the entry's flag follows the check box. False when
    // the tag is outside the list.
    static bool applyCheck(std::vector<FileInfo>& entries, int tag, bool checked);

    int tag = 0;
    bool checked = false;
    std::string fileName;
    std::string fileInfo;
    ExportCellCheckedDelegate* checkedDelegate = nullptr;

    const char* checkImage() const { return checked ? kCheckedImage : kUncheckedImage; }
    // A press of the check button: toggles it and tells the delegate.
    void pressCheckButton();
};

}  // namespace md
