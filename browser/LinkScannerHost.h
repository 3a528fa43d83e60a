#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace md {

// What the link scanner needs from the browser tab that owns it. Called on the main thread,
// synchronously, from inside the scanner's operations.
class LinkScannerHost {
  public:
    virtual ~LinkScannerHost() = default;

    // getCookie: of the tab's web view: the page's cookies as "name=value; …"; absent when the
    // page has none.
    virtual std::optional<std::string> getCookie() = 0;
    // Reload the links table and ask the main screen to update its status view.
    virtual void reloadLinks() = 0;
    // Delete one row of the links table with a fade; the entry has already left the list.
    virtual void deleteLinkRow(std::size_t row) = 0;
    // Queue a scan of the page the web view shows (doParseWebView) on the main thread, without
    // waiting for it.
    virtual void queueParseWebView() = 0;
};

}  // namespace md
