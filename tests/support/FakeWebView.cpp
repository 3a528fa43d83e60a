/*
 * Plays a page engine by hand: the application's calls are recorded, while the test's calls move
 * loads along and tell the delegate synchronously. A load enters through play(), which asks the
 * delegate and keeps the request in pending_; finishLoad() then turns it into a history entry,
 * while failLoad() and stopLoading() drop it. Scripts are answered from a table of exact texts,
 * then by a handler, either at once or through closures that are posted or held.
 */
#include "tests/support/FakeWebView.h"

#include <algorithm>
#include <utility>

namespace md::test {

namespace {

// Marks the outcome abandoned when the last copy of the answer goes away unanswered.
struct AnswerGuard {
    explicit AnswerGuard(std::shared_ptr<FakeWebView::ChallengeOutcome> o)
        : outcome(std::move(o)) {}
    // A copy's destructor would mark the outcome abandoned while another copy could still answer,
    // so the guard is shared by pointer instead.
    AnswerGuard(const AnswerGuard&) = delete;
    AnswerGuard& operator=(const AnswerGuard&) = delete;
    ~AnswerGuard() {
        if (!outcome->answered) outcome->abandoned = true;
    }

    std::shared_ptr<FakeWebView::ChallengeOutcome> outcome;
};

}  // namespace

bool FakeWebView::startLoad(const WebRequest& request, NavigationType type) {
    return play(request, type, request.mainFrame);
}

bool FakeWebView::play(const WebRequest& request, NavigationType type, bool answersRequest) {
    // Cleared before the delegate is asked, so a load the application requests from inside the
    // callback sets the flag again and keeps it.
    if (answersRequest) requested_ = false;
    if (delegate_ && !delegate_->shouldStartLoad(*this, request, type)) return false;
    // Frame loads are decided like any other but do not change the main document.
    if (!request.mainFrame) return true;
    // Reached after approval, so a refusal leaves an earlier pending load as it was. The state is
    // set before didStartLoad(), where a stopLoading() call can then undo it.
    pending_ = request;
    pendingType_ = type;
    loading_ = true;
    if (delegate_) delegate_->didStartLoad(*this);
    return true;
}

bool FakeWebView::startLoad(const std::string& url, NavigationType type) {
    WebRequest request;
    request.url = url;
    request.mainDocumentUrl = url;
    return startLoad(request, type);
}

bool FakeWebView::startNextRecordedLoad() {
    if (nextRecordedLoad_ >= loads_.size()) return false;
    const Load& load = loads_[nextRecordedLoad_++];
    WebRequest request;
    if (load.kind == Load::Kind::Request) {
        // Fills the UrlRequest part of the request; the fields WebRequest adds keep their
        // defaults.
        static_cast<UrlRequest&>(request) = load.request;
    } else {
        request.url = load.baseUrl.empty() ? "about:blank" : load.baseUrl;
    }
    request.mainDocumentUrl = request.url;
    // The comparison is made before play() runs the delegate. With two loads recorded, the first
    // call compares 1 with 2 and leaves requested_ set; the second compares 2 with 2 and clears
    // it.
    return play(request, NavigationType::Other, nextRecordedLoad_ == loads_.size());
}

void FakeWebView::finishLoad() {
    // Without a pending request the history stays as it is, but the delegate still hears of a
    // finish.
    if (pending_) {
        WebRequest shown = std::move(*pending_);
        pending_.reset();
        const bool historyStep = pendingType_ == NavigationType::BackForward;
        const bool sameEntry = pendingType_ == NavigationType::Reload ||
                               pendingType_ == NavigationType::FormResubmitted;
        // A history step is matched by the neighbour's address, the back one first. With a, b, c
        // and index_ 1, a step to a gives 0 and one to c gives 2; any other address is added as a
        // new entry.
        if (historyStep && index_ > 0 && history_[index_ - 1].url == shown.url) {
            --index_;
        } else if (historyStep && canGoForward() && history_[index_ + 1].url == shown.url) {
            ++index_;
        } else if (sameEntry && index_ >= 0) {
            history_[index_] = std::move(shown);
        } else {
            // A new page drops the entries ahead of the shown one: with three entries and index_
            // 0, one is kept, the new one follows and index_ becomes 1. At index_ -1 this starts
            // from an empty list.
            history_.resize(index_ + 1);
            history_.push_back(std::move(shown));
            index_ = static_cast<int>(history_.size()) - 1;
        }
    }
    loading_ = false;
    if (delegate_) delegate_->didFinishLoad(*this);
}

bool FakeWebView::open(const std::string& url, NavigationType type) {
    if (!startLoad(url, type)) return false;
    finishLoad();
    return true;
}

void FakeWebView::failLoad(const WebError& error) {
    pending_.reset();
    loading_ = false;
    if (delegate_) delegate_->didFailLoad(*this, error);
}

std::shared_ptr<const FakeWebView::ChallengeOutcome> FakeWebView::challenge(
    const AuthChallenge& challenge) {
    auto outcome = std::make_shared<ChallengeOutcome>();
    auto guard = std::make_shared<AnswerGuard>(outcome);
    // Copies of the answer share one guard, so the first call through any of them settles the
    // outcome and later calls are ignored.
    AuthAnswer answer = [guard](std::optional<UrlCredential> credential) {
        ChallengeOutcome& result = *guard->outcome;
        if (result.answered) return;
        result.answered = true;
        result.credential = std::move(credential);
    };
    // Leaves the answer's copies as the guard's owners, so dropping the last one marks the outcome
    // even during the delegate call. Without a delegate the answer dies on return and the outcome
    // comes back abandoned.
    guard.reset();
    if (delegate_)
        delegate_->didReceiveAuthenticationChallenge(*this, challenge, std::move(answer));
    return outcome;
}

void FakeWebView::scrollTo(const ViewPoint& offset) {
    offset_ = offset;
    if (delegate_) delegate_->didScroll(*this);
}

void FakeWebView::setScriptAnswer(const std::string& script, std::string answer) {
    answers_[script] = std::move(answer);
}

void FakeWebView::setScriptHandler(
    std::function<std::optional<std::string>(const std::string&)> handler) {
    scriptHandler_ = std::move(handler);
}

void FakeWebView::loadRequest(const UrlRequest& request) {
    Load load;
    load.kind = Load::Kind::Request;
    load.request = request;
    loads_.push_back(std::move(load));
    requested_ = true;
}

void FakeWebView::loadHTMLString(std::string_view html, std::string_view baseUrl) {
    Load load;
    load.kind = Load::Kind::HTMLString;
    load.content = html;
    load.baseUrl = baseUrl;
    loads_.push_back(std::move(load));
    requested_ = true;
}

void FakeWebView::loadData(std::string_view data, std::string_view mimeType,
                           std::string_view textEncodingName, std::string_view baseUrl) {
    Load load;
    load.kind = Load::Kind::Data;
    load.content = data;
    load.mimeType = mimeType;
    load.textEncodingName = textEncodingName;
    load.baseUrl = baseUrl;
    loads_.push_back(std::move(load));
    requested_ = true;
}

void FakeWebView::stopLoading() {
    ++stopCount_;
    pending_.reset();
    loading_ = false;
    requested_ = false;
}

WebRequest FakeWebView::request() const {
    // A pending load does not show here until finishLoad() has put it in the history.
    if (index_ < 0) return {};
    return history_[index_];
}

std::string FakeWebView::stringByEvaluatingJavaScript(std::string_view script) {
    std::string text(script);
    scripts_.push_back(text);
    if (auto found = answers_.find(text); found != answers_.end()) return found->second;
    if (scriptHandler_) return scriptHandler_(text).value_or("");
    return "";
}

std::string FakeWebView::evaluateInAppWorld(std::string_view script) {
    appWorldScripts_.emplace_back(script);
    return stringByEvaluatingJavaScript(script);
}

void FakeWebView::evaluateInAppWorldLater(std::string_view script,
                                          std::function<void(std::string)> done) {
    std::weak_ptr<bool> alive = alive_;
    auto answer = [this, alive, text = std::string(script), done = std::move(done)] {
        // The closure can outlive the view, so this check must come before any use of a member.
        if (!alive.lock()) return;
        // Recorded at hand-over, so a script still waiting for its answer is not in either list
        // yet.
        appWorldScripts_.push_back(text);
        scripts_.push_back(text);
        std::string result;
        if (auto found = answers_.find(text); found != answers_.end()) {
            result = found->second;
        } else if (scriptHandler_) {
            // The handler may drop the view: it runs from a copy, and nothing of the view is
            // touched after.
            auto handler = scriptHandler_;
            result = handler(text).value_or("");
        }
        done(result);
    };
    if (answerPoster_) {
        answerPoster_(std::move(answer));
    } else {
        heldAnswers_.push_back(std::move(answer));
    }
}

bool FakeWebView::answerEvaluations() {
    if (heldAnswers_.empty()) return false;
    std::weak_ptr<bool> alive = alive_;
    while (alive.lock() && !heldAnswers_.empty()) {
        // The batch is moved out first because an answer may ask for another evaluation, which
        // would grow the vector being walked; the next round picks it up. An answer may also
        // destroy the view, so the loop tests alive before it reads heldAnswers_ again.
        auto answers = std::move(heldAnswers_);
        heldAnswers_.clear();
        for (auto& answer : answers) answer();
    }
    return true;
}

bool FakeWebView::containsView(ViewHandle view) const {
    return view != kNoView && (view == handle() || std::find(subviews_.begin(), subviews_.end(),
                                                             view) != subviews_.end());
}

bool FakeWebView::containsPoint(const ViewPoint& p) const {
    // The right and bottom edges are outside: a frame at x 10 with width 100 holds 10 but not 110.
    return p.x >= frame_.x && p.y >= frame_.y && p.x < frame_.x + frame_.width &&
           p.y < frame_.y + frame_.height;
}

ViewPoint FakeWebView::convertFromWindow(const ViewPoint& p) const {
    return {p.x - frame_.x, p.y - frame_.y};
}

}  // namespace md::test
