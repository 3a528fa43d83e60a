#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WebView.h"

namespace md::test {

// A scripted web view. It records what the application asks of it (loads, scripts, history
// steps) and lets the test play the engine's part: start, finish or fail a load, raise a
// challenge, scroll. Delegate calls happen only inside those test calls, synchronously; the
// application's own calls (loadRequest, stopLoading, goBack…) never call the delegate back.
class FakeWebView final : public WebView {
  public:
    // One load the application asked for.
    struct Load {
        enum class Kind { Request, HTMLString, Data };
        Kind kind = Kind::Request;
        UrlRequest request;   // Kind::Request
        std::string content;  // HTMLString and Data
        std::string mimeType;
        std::string textEncodingName;
        std::string baseUrl;
    };

    // What became of a challenge raised with challenge().
    struct ChallengeOutcome {
        bool answered = false;
        bool abandoned = false;                   // every copy of the answer was dropped unanswered
        std::optional<UrlCredential> credential;  // none: cancelled
    };

    // --- Playing the engine ---

    // Asks shouldStartLoad; when allowed, the request becomes the pending main document (for a
    // main-frame request), isLoading() turns true and didStartLoad follows. Returns the answer.
    // Either way a main-frame request answers the load the application asked for last, if any.
    bool startLoad(const WebRequest& request, NavigationType type = NavigationType::Other);
    // startLoad() for a plain GET of `url` in the main frame.
    bool startLoad(const std::string& url, NavigationType type = NavigationType::Other);
    // startLoad() for the oldest recorded application load not started yet (HTML strings and
    // data use their base address, "about:blank" when empty). False when none is left or the
    // delegate refused. One older than the last recorded load leaves that one asked for:
    // isLoading() stays true through the older one's end.
    bool startNextRecordedLoad();
    // The pending request becomes the shown document (a new history entry unless the load was a
    // reload or history step), didFinishLoad follows. isLoading() turns false unless the
    // application asked for a load the test has not started yet: the end is then that of a
    // page the asked-for load replaces.
    void finishLoad();
    // startLoad() then, when allowed, finishLoad().
    bool open(const std::string& url, NavigationType type = NavigationType::Other);
    void failLoad(const WebError& error);
    // Hands the challenge to the delegate; the outcome fills in when the answer comes.
    std::shared_ptr<const ChallengeOutcome> challenge(const AuthChallenge& challenge);
    // Moves the page and tells the delegate (didScroll).
    void scrollTo(const ViewPoint& offset);

    // --- Scripting the page ---

    // The answer for exactly this script text.
    void setScriptAnswer(const std::string& script, std::string answer);
    // Consulted for scripts without an exact answer; none means "".
    void setScriptHandler(std::function<std::optional<std::string>(const std::string&)> handler);

    // --- What the application did ---

    const std::vector<Load>& loads() const { return loads_; }
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    int stopCount() const { return stopCount_; }
    int reloadCount() const { return reloadCount_; }
    int backCount() const { return backCount_; }
    int forwardCount() const { return forwardCount_; }
    WebViewDelegate* delegate() const { return delegate_; }
    const std::vector<WebRequest>& history() const { return history_; }
    bool mediaPlaybackRequiresUserAction() const { return mediaRequiresUserAction_; }

    // --- WebView ---

    void setDelegate(WebViewDelegate* delegate) override { delegate_ = delegate; }
    // Record the load; isLoading() is true from now until the test starts a load.
    void loadRequest(const UrlRequest& request) override;
    void loadHTMLString(std::string_view html, std::string_view baseUrl) override;
    void loadData(std::string_view data, std::string_view mimeType,
                  std::string_view textEncodingName, std::string_view baseUrl) override;
    // Records the call; a load in progress, or asked for, stops without a delegate call (use
    // failLoad).
    void stopLoading() override;
    // These record the call; the test plays the resulting navigation with startLoad().
    void reload() override { ++reloadCount_; }
    void goBack() override { ++backCount_; }
    void goForward() override { ++forwardCount_; }
    // Follow the history of finished loads; a history step the test plays with
    // NavigationType::BackForward moves along it instead of adding an entry.
    bool canGoBack() const override { return index_ > 0; }
    bool canGoForward() const override { return index_ + 1 < static_cast<int>(history_.size()); }
    bool isLoading() const override { return loading_ || requested_; }
    WebRequest request() const override;
    std::string stringByEvaluatingJavaScript(std::string_view script) override;
    void setHidden(bool hidden) override { hidden_ = hidden; }
    bool isHidden() const override { return hidden_; }
    void setFrame(const ViewRect& frame) override { frame_ = frame; }
    ViewRect frame() const override { return frame_; }
    void setTag(int tag) override { tag_ = tag; }
    int tag() const override { return tag_; }
    ViewPoint contentOffset() const override { return offset_; }
    // Moves the page without a didScroll (use scrollTo to play a scroll).
    void setContentOffset(const ViewPoint& offset) override { offset_ = offset; }
    void setContentInsetTop(double inset) override { insetTop_ = inset; }
    double contentInsetTop() const override { return insetTop_; }
    void setScrollsToTop(bool scrollsToTop) override { scrollsToTop_ = scrollsToTop; }
    bool scrollsToTop() const override { return scrollsToTop_; }
    // The view's own handle and those of the views inside it; the frame is its place in the
    // window.
    ViewHandle handle() const { return reinterpret_cast<ViewHandle>(this); }
    void addSubview(ViewHandle view) { subviews_.push_back(view); }
    bool containsView(ViewHandle view) const override;
    bool containsPoint(const ViewPoint& windowPoint) const override;
    ViewPoint convertFromWindow(const ViewPoint& windowPoint) const override;
    // Answered like stringByEvaluatingJavaScript and recorded in evaluatedScripts() as well as
    // in appWorldScripts().
    std::string evaluateInAppWorld(std::string_view script) override;
    const std::vector<std::string>& appWorldScripts() const { return appWorldScripts_; }
    // Answered like evaluateInAppWorld when the answer is handed over: through the poster when
    // one is set (the test's run loop), else by answerEvaluations().
    void evaluateInAppWorldLater(std::string_view script,
                                 std::function<void(std::string)> done) override;
    void setAnswerPoster(std::function<void(std::function<void()>)> post) {
        answerPoster_ = std::move(post);
    }
    // Hands over every answer held, and those asked for meanwhile. False when none was held.
    bool answerEvaluations();
    void setMediaPlaybackRequiresUserAction(bool required) override {
        mediaRequiresUserAction_ = required;
    }

  private:
    bool play(const WebRequest& request, NavigationType type, bool answersRequest);

    WebViewDelegate* delegate_ = nullptr;
    std::vector<Load> loads_;
    size_t nextRecordedLoad_ = 0;
    std::vector<std::string> scripts_;
    std::map<std::string, std::string> answers_;
    std::function<std::optional<std::string>(const std::string&)> scriptHandler_;
    std::function<void(std::function<void()>)> answerPoster_;
    std::vector<std::function<void()>> heldAnswers_;
    // Answers on their way are dropped when the view goes.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<WebRequest> history_;
    int index_ = -1;
    std::optional<WebRequest> pending_;
    NavigationType pendingType_ = NavigationType::Other;
    bool loading_ = false;
    // A load the application asked for that the test has not played yet.
    bool requested_ = false;
    int stopCount_ = 0;
    int reloadCount_ = 0;
    int backCount_ = 0;
    int forwardCount_ = 0;
    bool hidden_ = false;
    ViewRect frame_;
    int tag_ = 0;
    ViewPoint offset_;
    double insetTop_ = 0;
    bool scrollsToTop_ = true;
    bool mediaRequiresUserAction_ = false;
    std::vector<ViewHandle> subviews_;
    std::vector<std::string> appWorldScripts_;
};

}  // namespace md::test
