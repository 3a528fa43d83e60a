#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <vector>

#include "platform/UI.h"

class QLineEdit;
class QPushButton;

namespace md {

// One alert or choice sheet of the core, as a window-modal dialog of the main window. Main
// thread only.
//
// Buttons sit in a button box by role (cancel: reject, the others: accept, in their order, the
// destructive one: destructive), which the platform orders; an alert has them in a row, a sheet
// in a column. Escape answers the cancel button (nothing happens when there is none); Return
// answers the default button: the first of the others, else the cancel button, else the
// destructive one. The window has a title and a close button, nothing to minimise or maximise;
// its title names what the question is about (the file of an address). Titles, messages and
// button texts are plain text: no markup and no keyboard mnemonics; web addresses in them are
// shown decoded. A first field offering a name has the name before its extension selected.
//
// The answer is delivered once, after the dialog has closed; the dialog then deletes itself. A
// dialog destroyed with its window answers nothing, nor does one the core closes through the
// choice's closer.
class ChoiceDialog final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMinimumWidth = 360;

    ChoiceDialog(QWidget* window, Choice choice);

    // The buttons: the cancel button, the others in order, the destructive one.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    QDialogButtonBox* buttonBox() const { return box_; }
    QPushButton* defaultButton() const { return default_; }
    const std::vector<QLineEdit*>& fields() const { return fields_; }

    void reject() override;

  private:
    QPushButton* addButton(const std::string& title, int index, QDialogButtonBox::ButtonRole role);
    // The core closed the choice: it goes without an answer.
    void takeDown();
    void answer(int index, const std::string& button);

    Choice choice_;
    QDialogButtonBox* box_ = nullptr;
    std::vector<QPushButton*> buttons_;
    std::vector<QLineEdit*> fields_;
    QPushButton* default_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool answered_ = false;
};

}  // namespace md
