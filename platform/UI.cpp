/*
 * Arbitrates between closing a choice from code and the user's answer: whichever comes first sets
 * done_, and the other then has no effect.
 */
#include "platform/UI.h"

namespace md {

void ChoiceCloser::close() {
    if (done_) return;
    // Set before the take-down runs, so a call back into close() or answered() from there finds
    // the choice finished.
    done_ = true;
    if (auto takeDown = std::move(takeDown_)) takeDown();
}

bool ChoiceCloser::answered() {
    if (done_) return false;
    done_ = true;
    takeDown_ = nullptr;
    return true;
}

std::shared_ptr<ChoiceCloser> UI::showClosable(Choice choice) {
    auto closer = std::make_shared<ChoiceCloser>();
    choice.closer = closer;
    // The handle the reaction holds must not keep the choice's own closure alive in a cycle.
    std::weak_ptr<ChoiceCloser> weak = closer;
    choice.onAnswer = [weak, react = std::move(choice.onAnswer)](const ChoiceAnswer& answer) {
        auto held = weak.lock();
        // If the closer no longer exists, nobody can have kept a handle to close it with, and the
        // answer goes through.
        if (held && !held->answered()) return;
        if (react) react(answer);
    };
    show(std::move(choice));
    return closer;
}

void UI::alert(std::string_view title, std::string_view message, std::string_view button) {
    Choice choice;
    choice.title = title;
    choice.message = message;
    choice.cancelButton = button;
    show(std::move(choice));
}

}  // namespace md
