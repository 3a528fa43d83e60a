/*
 * Answers or describes the newest recorded choice. The choice stays in the list, so a second tap
 * answers it again unless its handler showed another.
 */
#include "tests/support/RecordingUI.h"

namespace md::test {

bool RecordingUI::tap(const std::string& title, std::vector<std::string> texts) {
    if (shown.empty()) return false;
    // A copy, because the handler called below may show another choice, and growing `shown` can
    // move its elements.
    Choice choice = shown.back();
    ChoiceAnswer answer;
    answer.tag = choice.tag;
    answer.button = title;
    answer.texts = std::move(texts);
    if (title == choice.cancelButton && !choice.cancelButton.empty()) {
        answer.index = ChoiceAnswer::kCancel;
    } else if (title == choice.destructiveButton && !choice.destructiveButton.empty()) {
        answer.index = ChoiceAnswer::kDestructive;
    } else {
        // Marks that no button matched yet. When two buttons share a title, the later one is
        // answered.
        answer.index = -100;
        for (size_t i = 0; i < choice.buttons.size(); ++i)
            if (choice.buttons[i] == title) answer.index = static_cast<int>(i);
        if (answer.index == -100) return false;
    }
    if (choice.onAnswer) choice.onAnswer(answer);
    return true;
}

std::vector<std::string> RecordingUI::lastButtons() const {
    std::vector<std::string> titles;
    if (shown.empty()) return titles;
    const Choice& c = shown.back();
    titles = c.buttons;
    if (!c.destructiveButton.empty()) titles.push_back(c.destructiveButton);
    if (!c.cancelButton.empty()) titles.push_back(c.cancelButton);
    return titles;
}

}  // namespace md::test
