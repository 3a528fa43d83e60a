/*
 * Turns one form's file fields into display rows and passes taps and finished choices on. setUp
 * stores the form and builds the rows; selectParam hands a field to the file picker port, and the
 * result comes back through filesPicked, which tells the delegate before it closes the sheet. The
 * rows are a snapshot, so viewDidAppear has to run again once the form's paths have changed.
 */
#include "upload/ParamPickerViewController.h"

#include <algorithm>

#include "platform/Text.h"
#include "upload/Upload.h"

namespace md {

void ParamPickerViewController::setUp(std::shared_ptr<Upload> form, ParamPickerDelegate* delegate) {
    form_ = std::move(form);
    delegate_ = delegate;
    viewDidAppear();
}

void ParamPickerViewController::viewDidAppear() {
    rows_.clear();
    if (form_) {
        std::vector<const FileField*> fields;
        for (const FileField& field : form_->filesDictionary) fields.push_back(&field);
        // Sorts pointers, so filesDictionary itself keeps the page's order; names that differ only
        // in case stay in that order too.
        std::stable_sort(fields.begin(), fields.end(), [](const FileField* a, const FileField* b) {
            return asciiLower(a->name) < asciiLower(b->name);
        });
        for (const FileField* field : fields) {
            std::string detail;
            for (std::size_t i = 0; i < field->paths.size(); ++i) {
                std::string shown = field->paths[i];
                // With "/docs" as the directory, "/docs/a.txt" is shown as "/a.txt".
                if (!shown.empty() && shown.starts_with(ports_.documentsDirectory))
                    shown.erase(0, ports_.documentsDirectory.size());
                if (i > 0) detail += ", ";
                detail += shown;
            }
            rows_.push_back({"files cell", field->name, detail});
        }
    }
    if (ports_.changed) ports_.changed();
}

void ParamPickerViewController::selectParam(const std::string& param) {
    if (!form_ || !form_->hasFileParam(param)) return;
    if (ports_.pushFilePicker) ports_.pushFilePicker(form_, param);
}

void ParamPickerViewController::doDoneButton() { doCancelButton(); }

void ParamPickerViewController::doCancelButton() {
    if (ports_.close) ports_.close();
}

void ParamPickerViewController::filesPicked(const std::vector<FileInfo>&,
                                            const std::shared_ptr<Upload>& form,
                                            const std::string& param,
                                            const std::optional<std::string>&) {
    ParamPickerDelegate* delegate = delegate_;
    if (delegate) delegate->paramPicked(form, param);
    doCancelButton();
}

}  // namespace md
