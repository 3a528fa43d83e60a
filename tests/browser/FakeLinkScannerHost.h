#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser/LinkScannerHost.h"

namespace md::test {

// Stands in for the browser tab: a fixed cookie text; records every table update.
class FakeLinkScannerHost final : public LinkScannerHost {
  public:
    std::optional<std::string> getCookie() override { return cookie; }
    void reloadLinks() override { ++reloads; }
    void deleteLinkRow(std::size_t row) override { deletedRows.push_back(row); }
    void queueParseWebView() override { ++queuedScans; }

    std::optional<std::string> cookie = "sid=42; lang=en";
    int reloads = 0;
    std::vector<std::size_t> deletedRows;
    int queuedScans = 0;
};

}  // namespace md::test
