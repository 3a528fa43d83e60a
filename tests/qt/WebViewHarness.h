#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/HostTrust.h"
#include "platform/WebView.h"
#include "platform/posix/JsonSettingsStore.h"

namespace md {
class QtWebProfile;
}

namespace md::test {

// Everything a view said to its delegate, in order.
struct Heard {
    enum class Kind { ShouldStart, Start, Finish, Fail, Challenge, Scroll };
    Kind kind;
    WebRequest request;
    NavigationType type = NavigationType::Other;
    WebError error;
    AuthChallenge challenge;
};

class RecordingDelegate final : public WebViewDelegate {
  public:
    // Decides navigations; allows all when empty.
    std::function<bool(WebView&, const WebRequest&, NavigationType)> policy;
    // Runs inside didFinishLoad.
    std::function<void(WebView&)> onFinish;
    // Answers challenges; cancels when empty.
    std::function<void(const AuthChallenge&, AuthAnswer)> onChallenge;
    // Runs after anything was heard (and after the handlers above).
    std::function<void(Heard::Kind)> afterEach;

    std::vector<Heard> heard;

    std::vector<Heard> of(Heard::Kind kind) const;
    int count(Heard::Kind kind) const;
    // Loads that ended (finished or failed).
    int ends() const { return count(Heard::Kind::Finish) + count(Heard::Kind::Fail); }
    // Kinds heard since `from`, as letters: 'S'hould-start, s'T'art, 'F'inish, fai'L',
    // 'C'hallenge (scrolls left out), so a sequence reads at a glance.
    std::string sequence(size_t from = 0) const;

    bool shouldStartLoad(WebView& view, const WebRequest& request, NavigationType type) override;
    void didStartLoad(WebView& view) override;
    void didFinishLoad(WebView& view) override;
    void didFailLoad(WebView& view, const WebError& error) override;
    void didReceiveAuthenticationChallenge(WebView& view, const AuthChallenge& challenge,
                                           AuthAnswer answer) override;
    void didScroll(WebView& view) override;
    // Titles are kept apart from `heard`: they come at the engine's pace, between load events.
    void didChangeTitle(WebView&, const std::string& title) override { titles.push_back(title); }

    std::vector<std::string> titles;
};

// Runs the event loop until `condition` holds or `timeoutMs` passed; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);

// The profile every view of the suite shares, with the identity the suite registers.
struct SharedProfile {
    static constexpr const char* kUserAgent = "MelodriftSuite/1.0 (X11; Linux x86_64) WebView";

    SharedProfile();
    ~SharedProfile();

    JsonSettingsStore settings;
    HostTrust hostTrust;
    std::unique_ptr<QtWebProfile> profile;
};

}  // namespace md::test
