#pragma once

#include <memory>
#include <string>

namespace md {

class WebView;

// Makes the web view of a browser tab. Main thread only; the caller owns the view.
class WebViewFactory {
  public:
    virtual ~WebViewFactory() = default;

    // `tab` is the tab's number (1 to 5), for a host that keeps one page area per tab.
    virtual std::unique_ptr<WebView> createWebView(int tab) = 0;
    // The identity the views present to sites, the same for every tab and fixed for the
    // process; downloads present it too.
    virtual std::string userAgent() const = 0;
};

}  // namespace md
