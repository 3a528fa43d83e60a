#pragma once

#include <memory>
#include <vector>

#include "platform/WebViewFactory.h"
#include "tests/support/FakeWebView.h"

namespace md::test {

// Makes scripted web views and keeps a pointer to each, in creation order, with its tab number.
// A pointer dangles once its owner drops the view: use latest() for the tab's live one.
class FakeWebViewFactory final : public WebViewFactory {
  public:
    std::unique_ptr<WebView> createWebView(int tab) override {
        auto view = std::make_unique<FakeWebView>();
        created.push_back({tab, view.get()});
        return view;
    }

    // The newest view made for the tab, or null.
    FakeWebView* latest(int tab) const {
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if (it->tab == tab) return it->view;
        return nullptr;
    }

    struct Made {
        int tab;
        FakeWebView* view;
    };
    std::vector<Made> created;
};

}  // namespace md::test
