#pragma once

namespace md {

// What the browser engine keeps between pages: its cache, its cookies and the pages' web
// storage. Clearing runs while no web view exists (the tabs release theirs first). Main thread
// only; each call finishes its work before it returns.
class BrowserData {
  public:
    virtual ~BrowserData() = default;

    virtual void removeCachedResponses() = 0;
    virtual void deleteAllCookies() = 0;
    virtual void deleteWebStorage() = 0;
};

}  // namespace md
