#include "files/ExportTableViewCell.h"

namespace md {

void ExportTableViewCell::pressCheckButton() {
    checked = !checked;
    if (checkedDelegate) checkedDelegate->cellChecked(tag, checked);
}

}  // namespace md
