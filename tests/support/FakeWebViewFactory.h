#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/WebViewFactory.h"
#include "tests/support/FakeWebView.h"

namespace md::test {

// Makes scripted web views and keeps a pointer to each, in creation order, with its tab number.
// A pointer dangles once its owner drops the view: use latest() for the tab's live one. Answers
// to evaluations that do not wait come from the run loop.
class FakeWebViewFactory final : public WebViewFactory {
  public:
    explicit FakeWebViewFactory(RunLoop& loop) : loop_(loop) {}

    std::unique_ptr<WebView> createWebView(int tab) override {
        auto view = std::make_unique<FakeWebView>();
        view->setAnswerPoster(
            [this](std::function<void()> answer) { loop_.post(std::move(answer)); });
        created.push_back({tab, view.get()});
        return view;
    }

    std::string userAgent() const override { return kUserAgent; }
    static constexpr const char* kUserAgent = "FakeTab/1.0";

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

  private:
    RunLoop& loop_;
};

}  // namespace md::test
