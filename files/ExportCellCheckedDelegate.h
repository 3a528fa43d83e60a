#pragma once

namespace md {

// Told when the user toggles the check box of a chooser row (export, move, batch play, upload).
class ExportCellCheckedDelegate {
  public:
    virtual ~ExportCellCheckedDelegate() = default;
    virtual void cellChecked(int tag, bool checked) = 0;
};

}  // namespace md
