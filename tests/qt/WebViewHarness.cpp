/*
 * Records what a web view tells its delegate as one ordered list, which tests query by kind or as
 * a string of letters. Each load or challenge callback stores its entry before it calls a test's
 * hook, so a hook already finds its own event in the list. Waiting is done by running the event
 * loop, which lets the engine's callbacks arrive meanwhile.
 */
#include "tests/qt/WebViewHarness.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "base/SettingsKeys.h"
#include "shell/qt/web/QtWebProfile.h"

namespace md::test {

std::vector<Heard> RecordingDelegate::of(Heard::Kind kind) const {
    std::vector<Heard> matching;
    std::copy_if(heard.begin(), heard.end(), std::back_inserter(matching),
                 [kind](const Heard& h) { return h.kind == kind; });
    return matching;
}

int RecordingDelegate::count(Heard::Kind kind) const {
    return static_cast<int>(std::count_if(heard.begin(), heard.end(),
                                          [kind](const Heard& h) { return h.kind == kind; }));
}

std::string RecordingDelegate::sequence(size_t from) const {
    // Indexed by the value of Heard::Kind, so both must keep the same order. ShouldStart, Start,
    // Scroll, Finish reads "STF".
    static constexpr char kLetters[] = {'S', 'T', 'F', 'L', 'C', '.'};
    std::string letters;
    for (size_t i = from; i < heard.size(); ++i) {
        if (heard[i].kind != Heard::Kind::Scroll) {
            letters += kLetters[static_cast<int>(heard[i].kind)];
        }
    }
    return letters;
}

bool RecordingDelegate::shouldStartLoad(WebView& view, const WebRequest& request,
                                        NavigationType type) {
    // Stored before the policy decides, so a refused navigation is in the list too.
    heard.push_back({Heard::Kind::ShouldStart, request, type, {}, {}});
    const bool allowed = !policy || policy(view, request, type);
    if (afterEach) afterEach(Heard::Kind::ShouldStart);
    return allowed;
}

void RecordingDelegate::didStartLoad(WebView&) {
    heard.push_back({Heard::Kind::Start});
    if (afterEach) afterEach(Heard::Kind::Start);
}

void RecordingDelegate::didFinishLoad(WebView& view) {
    heard.push_back({Heard::Kind::Finish});
    if (onFinish) onFinish(view);
    if (afterEach) afterEach(Heard::Kind::Finish);
}

void RecordingDelegate::didFailLoad(WebView&, const WebError& error) {
    Heard h{Heard::Kind::Fail};
    h.error = error;
    heard.push_back(std::move(h));
    if (afterEach) afterEach(Heard::Kind::Fail);
}

void RecordingDelegate::didReceiveAuthenticationChallenge(WebView&, const AuthChallenge& challenge,
                                                          AuthAnswer answer) {
    Heard h{Heard::Kind::Challenge};
    h.challenge = challenge;
    heard.push_back(std::move(h));
    if (onChallenge) {
        onChallenge(challenge, std::move(answer));
    } else {
        answer(std::nullopt);
    }
    if (afterEach) afterEach(Heard::Kind::Challenge);
}

void RecordingDelegate::didScroll(WebView&) { heard.push_back({Heard::Kind::Scroll}); }

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    // A condition that already holds returns without running the loop.
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    poll.start(5);
    // The loop is the timer's context, so a timeout still pending when the loop object goes away
    // never fires.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, so a condition that came true just at the timeout still counts. It is
    // called repeatedly and should change nothing.
    return condition();
}

SharedProfile::SharedProfile() {
    // Registered before the profile is built from these settings.
    settings.registerDefaultString(keys::kWebViewUserAgent, kUserAgent);
    profile = std::make_unique<QtWebProfile>(settings, hostTrust);
}

// Defined here because unique_ptr needs the complete QtWebProfile to delete it.
SharedProfile::~SharedProfile() = default;

}  // namespace md::test
