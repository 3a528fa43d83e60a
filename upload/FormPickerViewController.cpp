/*
 * Lists the forms it is given and reports which form and field were chosen. selectForm pushes a
 * field picker, whose answer comes back through paramPicked; that tells the delegate and then
 * closes.
 */
#include "upload/FormPickerViewController.h"

#include <algorithm>

#include "upload/Upload.h"

namespace md {

void FormPickerViewController::setUp(std::vector<std::shared_ptr<Upload>> forms,
                                     FormPickerDelegate* delegate) {
    forms_ = std::move(forms);
    delegate_ = delegate;
    viewDidAppear();
}

void FormPickerViewController::viewDidAppear() {
    rows_.clear();
    // Form pointers must not be null. A form without a name gets an empty title.
    for (const auto& form : forms_)
        rows_.push_back({"files cell", form->formName.value_or(""), form});
    if (ports_.changed) ports_.changed();
}

void FormPickerViewController::selectForm(const std::shared_ptr<Upload>& form) {
    // Compares pointers, so another form with the same name does not match.
    if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) return;
    if (ports_.pushParamPicker) ports_.pushParamPicker(form);
}

void FormPickerViewController::doDoneButton() { doCancelButton(); }

void FormPickerViewController::doCancelButton() {
    if (ports_.close) ports_.close();
}

void FormPickerViewController::paramPicked(const std::shared_ptr<Upload>& form,
                                           const std::string& param) {
    FormPickerDelegate* delegate = delegate_;
    if (delegate) delegate->formPicked(form, param);
    doCancelButton();
}

}  // namespace md
