#include "platform/UI.h"

namespace md {

void UI::alert(std::string_view title, std::string_view message, std::string_view button) {
    Choice choice;
    choice.title = title;
    choice.message = message;
    choice.cancelButton = button;
    show(std::move(choice));
}

}  // namespace md
