#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "upload/PickerDelegates.h"

namespace md {

class Upload;

// The field picker of the upload sheet: one form's file fields with the files chosen for each;
// a tap pushes the file picker for that field. View state as plain data; main thread only.
class ParamPickerViewController final : public FilePickerDelegate {
  public:
    struct Row {
        std::string reuseIdentifier;
        std::string title;   // the field name
        std::string detail;  // the chosen files, documents-relative, joined by ", "
    };
    struct Ports {
        std::string documentsDirectory;
        // Pushes the file picker for the field, with this picker as its delegate.
        std::function<void(const std::shared_ptr<Upload>& form, const std::string& param)>
            pushFilePicker;
        std::function<void()> close;
        std::function<void()> changed;
    };

    explicit ParamPickerViewController(Ports ports) : ports_(std::move(ports)) {}

    void setUp(std::shared_ptr<Upload> form, ParamPickerDelegate* delegate);
    void viewDidAppear();
    const std::vector<Row>& rows() const { return rows_; }
    const std::shared_ptr<Upload>& currentForm() const { return form_; }

    // A tap on the row of this field.
    void selectParam(const std::string& param);
    void doDoneButton();
    void doCancelButton();

    void filesPicked(const std::vector<FileInfo>& files, const std::shared_ptr<Upload>& form,
                     const std::string& param, const std::optional<std::string>& paramID) override;

  private:
    Ports ports_;
    std::shared_ptr<Upload> form_;
    ParamPickerDelegate* delegate_ = nullptr;
    std::vector<Row> rows_;
};

}  // namespace md
