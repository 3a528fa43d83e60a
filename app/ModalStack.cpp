/*
 * Keeps modal screens in a vector whose front is the presented one: present starts it afresh, push
 * and pop work above the front, and dismiss empties it.
 */
#include "app/ModalStack.h"

#include <algorithm>

namespace md {

bool ModalStack::contains(const std::string& screen) const {
    return std::find(screens_.begin(), screens_.end(), screen) != screens_.end();
}

void ModalStack::present(const std::string& screen) { screens_ = {screen}; }

void ModalStack::push(const std::string& screen) {
    if (!screens_.empty()) screens_.push_back(screen);
}

void ModalStack::pop() {
    if (screens_.size() > 1) screens_.pop_back();
}

void ModalStack::popToRoot() {
    if (screens_.size() > 1) screens_.resize(1);
}

}  // namespace md
