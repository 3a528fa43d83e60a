#pragma once

#include <QDialog>
#include <vector>

#include "platform/UI.h"

class QLineEdit;
class QPushButton;

namespace md {

// One alert or choice sheet of the core, as a window-modal dialog of the main window. Main
// thread only.
//
// Buttons: an alert has them in a row, the cancel button first, then the others in the given
// order, then the destructive one; a sheet has them in a column, the destructive one on top, the
// others in order, the cancel button at the bottom. Escape answers the cancel button (nothing
// happens when there is none); Return answers the default button: the first of the others, else
// the cancel button, else the destructive one. Titles, messages and button texts are plain text:
// no markup and no keyboard mnemonics.
//
// The answer is delivered once, after the dialog has closed; the dialog then deletes itself. A
// dialog destroyed with its window answers nothing, nor does one the core closes through the
// choice's closer.
class ChoiceDialog final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMinimumWidth = 360;

    ChoiceDialog(QWidget* window, Choice choice);

    // The buttons in the order they are laid out.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    QPushButton* defaultButton() const { return default_; }
    const std::vector<QLineEdit*>& fields() const { return fields_; }

    void reject() override;

  private:
    QPushButton* addButton(const std::string& title, int index);
    // The core closed the choice: it goes without an answer.
    void takeDown();
    void answer(int index, const std::string& button);

    Choice choice_;
    std::vector<QPushButton*> buttons_;
    std::vector<QLineEdit*> fields_;
    QPushButton* default_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool answered_ = false;
};

}  // namespace md
