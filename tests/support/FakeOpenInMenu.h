#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/OpenInMenu.h"

namespace md::test {

// Records the files the menu was shown for; `dismiss()` closes the last one shown.
class FakeOpenInMenu final : public OpenInMenu {
  public:
    bool presentOpenInMenu(const std::string& path, std::function<void()> dismissed) override {
        if (!hasApps) return false;
        shown.push_back(path);
        onDismiss = std::move(dismissed);
        return true;
    }
    void dismiss() {
        auto handler = std::move(onDismiss);
        onDismiss = nullptr;
        if (handler) handler();
    }

    bool hasApps = true;
    std::vector<std::string> shown;
    std::function<void()> onDismiss;
};

}  // namespace md::test
