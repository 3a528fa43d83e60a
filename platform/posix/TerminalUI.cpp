/*
 * Prints choices as numbered lines and turns a typed number into a ChoiceAnswer. show blocks in
 * ask until the input is read, then posts the handler to the run loop instead of calling it
 * directly. Copied text and links are merely printed to the same stream.
 */
#include "platform/posix/TerminalUI.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "platform/RunLoop.h"

namespace md {

TerminalUI::TerminalUI(RunLoop& loop, std::FILE* out)
    : loop_(loop), out_(out), interactive_(::isatty(0) && ::isatty(2)) {}

ChoiceAnswer TerminalUI::ask(const Choice& choice) {
    ChoiceAnswer answer;
    answer.tag = choice.tag;
    bool onlyButton = choice.buttons.empty() && choice.destructiveButton.empty();
    if (!choice.title.empty()) std::fprintf(out_, "%s\n", choice.title.c_str());
    if (!choice.message.empty()) std::fprintf(out_, "%s\n", choice.message.c_str());
    // Nothing is read here, so texts stays empty. Without a cancel button the first ordinary
    // button is taken; a destructive button standing alone is not, and the answer stays kCancel
    // with an empty button name.
    if (onlyButton || !interactive_) {
        answer.index = ChoiceAnswer::kCancel;
        answer.button = choice.cancelButton;
        if (onlyButton || choice.cancelButton.empty()) {
            std::fflush(out_);
            if (!choice.cancelButton.empty() || choice.buttons.empty()) return answer;
            answer.index = 0;
            answer.button = choice.buttons.front();
        }
        return answer;
    }
    // Number the buttons: 0 is cancel, then the destructive one, then the others.
    int number = 1;
    if (!choice.destructiveButton.empty())
        std::fprintf(out_, "  %d) %s\n", number++, choice.destructiveButton.c_str());
    for (const auto& b : choice.buttons) std::fprintf(out_, "  %d) %s\n", number++, b.c_str());
    if (!choice.cancelButton.empty()) std::fprintf(out_, "  0) %s\n", choice.cancelButton.c_str());
    for (const auto& field : choice.textFields) {
        std::fprintf(out_, "%s: ", field.placeholder.c_str());
        std::fflush(out_);
        std::string line;
        // At end of input the line stays empty, yet it is still pushed, so texts keeps one entry
        // per field in order.
        std::getline(std::cin, line);
        answer.texts.push_back(line);
    }
    std::fprintf(out_, "> ");
    std::fflush(out_);
    std::string line;
    std::getline(std::cin, line);
    int picked = std::atoi(line.c_str());
    // The first number of the ordinary buttons. With a destructive button and the buttons Copy and
    // Move, they are numbered 2 and 3, so typing 3 gives index 1.
    int first = choice.destructiveButton.empty() ? 1 : 2;
    if (!choice.destructiveButton.empty() && picked == 1) {
        answer.index = ChoiceAnswer::kDestructive;
        answer.button = choice.destructiveButton;
    } else if (picked >= first && picked - first < static_cast<int>(choice.buttons.size())) {
        answer.index = picked - first;
        answer.button = choice.buttons[static_cast<size_t>(answer.index)];
    } else {
        // Reached for 0, an empty line, text that is not a number (atoi gives 0) and numbers out
        // of range. The index keeps the value ChoiceAnswer starts with.
        answer.button = choice.cancelButton;
    }
    return answer;
}

void TerminalUI::show(Choice choice) {
    ChoiceAnswer answer = ask(choice);
    if (choice.onAnswer) {
        loop_.post([handler = std::move(choice.onAnswer), answer] { handler(answer); });
    }
}

void TerminalUI::copyToPasteboard(std::string_view text) {
    pasteboard_ = text;
    // A string_view need not be terminated, hence the explicit length.
    std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
}

bool TerminalUI::openUrlElsewhere(std::string_view url) {
    std::fprintf(out_, "Open elsewhere: %.*s\n", static_cast<int>(url.size()), url.data());
    return false;
}

}  // namespace md
