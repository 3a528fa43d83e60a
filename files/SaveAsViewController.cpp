/*
 * Turns the typed text into a file name, hands it to the download callback and then closes the
 * dialog; either callback may be unset.
 */
#include "files/SaveAsViewController.h"

#include <algorithm>

#include "platform/Text.h"

namespace md {

SaveAsViewController::SaveAsViewController(
    UI& ui, std::function<void(const std::string&)> doDownloadWithFileName,
    std::function<void()> close)
    : ui_(ui),
      doDownloadWithFileName_(std::move(doDownloadWithFileName)),
      close_(std::move(close)) {}

void SaveAsViewController::viewWillAppear() { saveAsField.clear(); }

void SaveAsViewController::doSaveAs() {
    std::string text = saveAsField;
    // Colons go before the trim, so ": clip" becomes "clip", and text of only colons, spaces and
    // tabs counts as empty.
    std::erase(text, ':');
    std::string name(trimmed(text, " \t"));
    if (name.empty()) {
        ui_.alert("Save As", "Please enter a file name.");
        return;
    }
    if (doDownloadWithFileName_) doDownloadWithFileName_(name);
    doCancel();
}

void SaveAsViewController::doCancel() {
    saveAsField.clear();
    if (close_) close_();
}

}  // namespace md
