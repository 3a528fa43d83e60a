#pragma once

#include <functional>
#include <string>

#include "platform/UI.h"

namespace md {

// The "Save As" dialog of the download question as view state: the file name field. Main
// thread.
class SaveAsViewController {
  public:
    // `doDownloadWithFileName` hands the name to the download flow; `close` closes the dialog.
    SaveAsViewController(UI& ui, std::function<void(const std::string&)> doDownloadWithFileName,
                         std::function<void()> close);

    std::string saveAsField;

    // The dialog is shown: the field starts empty, whatever its opener put there.
    void viewWillAppear();
    void doSaveAs();
    void doCancel();

  private:
    UI& ui_;
    std::function<void(const std::string&)> doDownloadWithFileName_;
    std::function<void()> close_;
};

}  // namespace md
