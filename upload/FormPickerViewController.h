#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "upload/PickerDelegates.h"

namespace md {

class Upload;
class UploadForms;

// The form picker of the upload sheet: the page's upload forms by name; a tap pushes the field
// picker for that form. View state as plain data; main thread only.
class FormPickerViewController final : public ParamPickerDelegate {
  public:
    struct Row {
        std::string reuseIdentifier;
        std::string title;
        std::shared_ptr<Upload> form;
    };
    struct Ports {
        std::function<void(const std::shared_ptr<Upload>& form)> pushParamPicker;
        std::function<void()> close;
        std::function<void()> changed;
    };

    explicit FormPickerViewController(Ports ports) : ports_(std::move(ports)) {}

    void setUp(std::vector<std::shared_ptr<Upload>> forms, FormPickerDelegate* delegate);
    void viewDidAppear();
    const std::vector<Row>& rows() const { return rows_; }

    // A tap on the row of this form (acted on only while the list holds it).
    void selectForm(const std::shared_ptr<Upload>& form);
    void doDoneButton();
    void doCancelButton();

    void paramPicked(const std::shared_ptr<Upload>& form, const std::string& param) override;

  private:
    Ports ports_;
    std::vector<std::shared_ptr<Upload>> forms_;
    FormPickerDelegate* delegate_ = nullptr;
    std::vector<Row> rows_;
};

}  // namespace md
