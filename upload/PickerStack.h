#pragma once

#include <functional>
#include <vector>

namespace md {

// The navigation stack the upload pickers share inside their one sheet, as data the front end
// draws: which picker is at the bottom (the one the tab opened) and which were pushed on it.
// Main thread only.
class PickerStack {
  public:
    enum class Screen { FormPicker, ParamPicker, FilePicker };

    // Called after every change, and with `closed` when the sheet went away.
    explicit PickerStack(std::function<void(bool closed)> changed) : changed_(std::move(changed)) {}

    bool presented() const { return !screens_.empty(); }
    const std::vector<Screen>& screens() const { return screens_; }
    Screen top() const { return screens_.back(); }

    void present(Screen root);
    void push(Screen screen);
    // Back to the screen under the top one; the first screen stays.
    bool pop();
    // Pops to the first screen and dismisses the sheet.
    void close();

  private:
    std::function<void(bool closed)> changed_;
    std::vector<Screen> screens_;
};

}  // namespace md
