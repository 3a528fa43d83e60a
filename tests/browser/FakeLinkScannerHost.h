#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser/LinkScannerHost.h"

namespace md::test {

// Stands in for the browser tab: fixed cookie and main document, records every table update.
class FakeLinkScannerHost final : public LinkScannerHost {
  public:
    std::optional<std::string> getCookie() override { return cookie; }
    std::optional<std::string> mainDocumentURL() override { return mainDocument; }
    void reloadLinks() override { ++reloads; }
    void deleteLinkRow(std::size_t row) override { deletedRows.push_back(row); }
    void queueParseWebView() override { ++queuedScans; }

    std::optional<std::string> cookie = "sid=42; lang=en";
    std::optional<std::string> mainDocument;
    int reloads = 0;
    std::vector<std::size_t> deletedRows;
    int queuedScans = 0;
};

}  // namespace md::test
