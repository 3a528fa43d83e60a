/*
 * Tells the front end to load the help page afresh at each showing, unless no page is set.
 */
#include "settings/HelpViewController.h"

namespace md {

void HelpViewController::viewWillAppear() {
    if (page_.empty()) return;
    ++loads_;
    if (onChange) onChange();
}

}  // namespace md
