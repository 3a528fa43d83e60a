/*
 * Keeps the sheet's pickers as a vector, bottom first; calls that alter nothing, such as push
 * without a sheet, send no change notice.
 */
#include "upload/PickerStack.h"

namespace md {

void PickerStack::present(Screen root) {
    screens_ = {root};
    changed_(false);
}

void PickerStack::push(Screen screen) {
    if (screens_.empty()) return;
    screens_.push_back(screen);
    changed_(false);
}

bool PickerStack::pop() {
    if (screens_.size() < 2) return false;
    screens_.pop_back();
    changed_(false);
    return true;
}

void PickerStack::close() {
    if (screens_.empty()) return;
    screens_.clear();
    changed_(true);
}

}  // namespace md
