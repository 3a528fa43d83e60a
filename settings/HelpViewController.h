#pragma once

#include <functional>
#include <string>

namespace md {

// The help screen as view state: the page it shows, loaded afresh each time it is shown.
// Main thread only.
class HelpViewController {
  public:
    explicit HelpViewController(std::string page) : page_(std::move(page)) {}

    void viewWillAppear();
    // The address to show; empty: there is no help page (the Help control is hidden).
    const std::string& page() const { return page_; }
    // Grows by one each time the page is to be loaded again.
    int loads() const { return loads_; }

    // Runs after each change; for the front end.
    std::function<void()> onChange;

  private:
    std::string page_;
    int loads_ = 0;
};

}  // namespace md
