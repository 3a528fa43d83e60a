#pragma once

#include <string>
#include <vector>

#include "platform/BrowserData.h"

namespace md::test {

// Records which of the engine's stores were cleared, in order.
class FakeBrowserData final : public BrowserData {
  public:
    void removeCachedResponses() override { cleared.emplace_back("cache"); }
    void deleteAllCookies() override { cleared.emplace_back("cookies"); }
    void deleteWebStorage() override { cleared.emplace_back("storage"); }

    std::vector<std::string> cleared;
};

}  // namespace md::test
