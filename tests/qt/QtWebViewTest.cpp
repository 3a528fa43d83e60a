// The web view on QtWebEngine against pages served on 127.0.0.1: loads, script evaluation,
// navigation kinds, page callbacks, form bodies, content the view will not show, untrusted
// certificates, HTTP authentication, the user agent, geometry.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>
#include <utility>

#include "base/AppSettings.h"
#include "base/SettingsKeys.h"
#include "browser/UserAgentViewController.h"
#include "platform/CookieStore.h"
#include "platform/posix/SystemClock.h"
#include "shell/qt/web/QtWebProfile.h"
#include "shell/qt/web/QtWebView.h"
#include "tests/qt/PageServer.h"
#include "tests/qt/SharedProfileSuite.h"
#include "tests/qt/WebViewHarness.h"

namespace md::test {
namespace {

using Kind = Heard::Kind;

// Title and body go in unescaped, so a caller writes entities itself. The title is the mark by
// which the tests tell which page is showing.
std::string titled(const std::string& title, const std::string& body = {}) {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// Takes everything after "boundary=", which is 9 characters long, to the end of the header, so the
// boundary must be the last parameter. A type without one, as for a url-encoded form, gives an
// empty string.
std::string boundaryOf(const std::string& contentType) {
    const auto at = contentType.find("boundary=");
    return at == std::string::npos ? std::string() : contentType.substr(at + 9);
}

// An empty `from` returns the text unchanged, which url-encoded bodies rely on. The search resumes
// behind the inserted text, so a `to` containing `from` ends too: "xx" with "x" to "xy" gives
// "xyxy".
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The tests share one engine profile through shared_, while the server, the recorder and the view
// are new for each test. The view is declared last and so destroyed first, while the delegate it
// points to is still there.
class QtWebViewTest : public SharedProfileSuite {
  protected:
    void SetUp() override { view_ = makeView(QtWebView::Options()); }

    // Every view made here reports to the same delegate_, so its counts and its list run on when a
    // test swaps views. Tests therefore compare with a count or a position taken beforehand.
    std::unique_ptr<QtWebView> makeView(QtWebView::Options options) {
        auto view = std::make_unique<QtWebView>(*shared_->profile, options);
        view->setDelegate(&delegate_);
        view->setFrame({0, 0, 800, 600});
        view->widget()->show();
        return view;
    }

    // The tests register their routes before calling this. A failed ASSERT leaves just this
    // helper, not the test that called it.
    void startServer() { ASSERT_TRUE(server_.start()); }

    // Starts a load of the address and waits until it ended; false when it did not end.
    bool load(const std::string& url) {
        UrlRequest request;
        request.url = url;
        return load(request);
    }
    // The count is read before the request goes out, so an end that arrives during loadRequest()
    // is noticed too. True means that the load ended, also when it failed; whoever needs a success
    // checks the last event as well.
    bool load(const UrlRequest& request) {
        const int before = delegate_.ends();
        view_->loadRequest(request);
        return waitForEnd(before);
    }
    // Takes the count from before the action, not a number of ends to wait for. A refused
    // navigation may have no end, so waiting for one here would run into the time limit.
    bool waitForEnd(int endsBefore) {
        return waitUntil([&] { return delegate_.ends() > endsBefore; });
    }
    // Runs page script that navigates, and waits until that load ended.
    bool navigateBy(const std::string& script) {
        // The script's own result is dropped, because the page that would give it may be gone by
        // the time the load ends.
        const int before = delegate_.ends();
        view_->stringByEvaluatingJavaScript(script);
        return waitForEnd(before);
    }
    std::string evaluate(const std::string& script) {
        return view_->stringByEvaluatingJavaScript(script);
    }
    // Needs at least one recorded decision, since it takes the last element. It may be an older
    // one: callers first make sure that a new decision was heard.
    Heard lastShouldStart() const { return delegate_.of(Kind::ShouldStart).back(); }

    PageServer server_;
    RecordingDelegate delegate_;
    std::unique_ptr<QtWebView> view_;
};

TEST_F(QtWebViewTest, LoadsARequestAndTellsTheDelegateInOrder) {
    server_.page("/one", titled("Page One"));
    startServer();
    std::string titleDuringFinish;
    // Evaluates from inside the finish call, which shows that the new page is already in place and
    // can run script at that moment.
    delegate_.onFinish = [&](WebView& view) {
        titleDuringFinish = view.stringByEvaluatingJavaScript("document.title");
    };

    ASSERT_TRUE(load(server_.url("/one")));

    // One letter stands for each event, in the order heard: S for the decision, T for the start, F
    // for the finish. Other tests also see L for a failure and C for a login challenge.
    EXPECT_EQ(delegate_.sequence(), "STF");
    const Heard asked = delegate_.of(Kind::ShouldStart).front();
    EXPECT_EQ(asked.request.url, server_.url("/one"));
    EXPECT_EQ(asked.type, NavigationType::Other);
    EXPECT_TRUE(asked.request.mainFrame);
    EXPECT_EQ(titleDuringFinish, "Page One");
    EXPECT_EQ(view_->request().url, server_.url("/one"));
    EXPECT_FALSE(view_->isLoading());
    // The first load of a view has nothing before it in the history.
    EXPECT_FALSE(view_->canGoBack());
}

// The view remembers the referer it was given; the engine sends another origin's only as
// that origin, as for a link from there.
TEST_F(QtWebViewTest, ARequestsRefererIsKeptAndSent) {
    server_.page("/referred", titled("Referred"));
    startServer();
    // The first referer shares the server's origin and is sent whole, with path and query. The
    // second comes from another origin and is cut to that origin, losing its /dir/from.
    const struct {
        std::string given;
        std::string sent;
    } cases[] = {
        {server_.url("/from?page=1"), server_.url("/from?page=1")},
        {"http://referrer.test/dir/from", "http://referrer.test/"},
    };
    for (const auto& c : cases) {
        UrlRequest request;
        request.url = server_.url("/referred");
        request.headers.set("Referer", c.given);
        ASSERT_TRUE(load(request)) << c.given;
        EXPECT_EQ(delegate_.heard.back().kind, Kind::Finish) << c.given;
        // The delegate and the view keep the full referer in both rows; the shortening shows in
        // nothing but the header that the server received.
        EXPECT_EQ(lastShouldStart().request.headers.get("Referer"), c.given);
        EXPECT_EQ(view_->request().headers.get("Referer"), c.given);
        EXPECT_EQ(server_.seen("/referred").back().header("Referer"), c.sent);
    }
}

TEST_F(QtWebViewTest, ARefusedLoadFetchesNothingAndEndsWithoutEvents) {
    server_.page("/refused", titled("Refused"));
    server_.page("/allowed", titled("Allowed"));
    startServer();
    delegate_.policy = [](WebView&, const WebRequest& request, NavigationType) {
        return request.url.find("/refused") == std::string::npos;
    };
    UrlRequest refused;
    refused.url = server_.url("/refused");
    // Calls the view directly instead of load(), because a refused load has no end to wait for.
    view_->loadRequest(refused);
    ASSERT_TRUE(waitUntil([&] { return delegate_.count(Kind::ShouldStart) == 1; }));
    // The allowed load after it is the barrier: events of the first would come before its end.
    ASSERT_TRUE(load(server_.url("/allowed")));

    // The first S is the refused request, and STF is the allowed one. A start or failure of the
    // refused load would stand between them.
    EXPECT_EQ(delegate_.sequence(), "SSTF");
    EXPECT_TRUE(server_.seen("/refused").empty());
    EXPECT_EQ(evaluate("document.title"), "Allowed");
}

TEST_F(QtWebViewTest, EvaluationGivesTheResultAsText) {
    server_.page("/script", titled("Script"));
    startServer();
    // Set before the page loads, so that the innerWidth row at the end of the table has a known
    // answer of 640.
    view_->setFrame({0, 0, 640, 480});
    ASSERT_TRUE(load(server_.url("/script")));
    ASSERT_EQ(view_->frame().width, 640);

    // Strings, numbers and booleans come back as script would write them: 42 without a decimal
    // part, 0.1 + 0.2 with all its digits. Null, undefined, objects, arrays, exceptions and syntax
    // errors all give an empty string, so a caller cannot tell these apart.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"'text'", "text"},
        {"'Grüße €'", "Grüße €"},
        {"6 * 7", "42"},
        {"-3", "-3"},
        {"0.1 + 0.2", "0.30000000000000004"},
        {"1.5", "1.5"},
        {"true", "true"},
        {"1 > 2", "false"},
        {"null", ""},
        {"undefined", ""},
        {"({a: 1})", ""},
        {"[1, 2]", ""},
        {"throw new Error('no')", ""},
        {"syntax error (", ""},
        {"window.innerWidth", "640"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate(c.script), c.expected) << c.script;
    }
}

TEST_F(QtWebViewTest, EvaluationGivesUpAfterItsBoundAndLateAnswersAreDropped) {
    server_.page("/busy", titled("Busy"));
    startServer();
    QtWebView::Options quick;
    // The script below is busy for 1500 ms, five times this bound, so the evaluation has to return
    // before the script's value exists.
    quick.evaluationTimeoutMs = 300;
    view_ = makeView(quick);
    ASSERT_TRUE(load(server_.url("/busy")));

    // Giving up looks like a script without a result: an empty string, with no error raised.
    EXPECT_EQ(evaluate("var t = Date.now(); while (Date.now() - t < 1500) {} 'late'"), "");
    // The late answer of the first script must not be taken for the next one's.
    view_ = makeView(QtWebView::Options());
    ASSERT_TRUE(load(server_.url("/busy")));
    EXPECT_EQ(evaluate("document.title"), "Busy");
}

TEST_F(QtWebViewTest, ScriptCanBeEvaluatedWhileNavigationsAreDecided) {
    server_.page("/decide", titled("Deciding", R"(<a id="l" href="/elsewhere">x</a>)"));
    server_.page("/elsewhere", titled("Elsewhere"));
    startServer();
    ASSERT_TRUE(load(server_.url("/decide")));

    // A page callback is decided from the event loop: the answer is there at once.
    std::string titleSeen;
    // Nothing is allowed, so the page stays in place and its title can still be read after each
    // decision.
    delegate_.policy = [&](WebView& view, const WebRequest& request, NavigationType) {
        // rfind with position 0 tests whether the address begins with the text, without searching
        // the rest.
        if (request.url.rfind("pagelift:", 0) == 0) {
            titleSeen = view.stringByEvaluatingJavaScript("document.title");
        }
        return false;
    };
    evaluate("location.href = 'pagelift:/download?onclick=x'");
    ASSERT_TRUE(waitUntil([&] { return !titleSeen.empty(); }));
    EXPECT_EQ(titleSeen, "Deciding");

    // A link is decided inside the engine's callback: the script runs right after it.
    std::string duringDecision = "not evaluated";
    delegate_.policy = [&](WebView& view, const WebRequest& request, NavigationType) {
        if (request.url.find("/elsewhere") != std::string::npos) {
            duringDecision = view.stringByEvaluatingJavaScript("document.title = 'Changed'");
        }
        return false;
    };
    evaluate("document.getElementById('l').click()");
    // The evaluation inside the decision gave nothing back, yet its script was not lost: it runs
    // once the engine is out of its callback, so the title changes a little later.
    EXPECT_TRUE(waitUntil([&] { return evaluate("document.title") == "Changed"; }));
    EXPECT_EQ(duringDecision, "");
}

TEST_F(QtWebViewTest, NavigationsAreReportedWithTheirKind) {
    // The values contain spaces to show the form encoding: "a b" arrives as q=a+b in the query,
    // and "x y" as b=x+y in the body.
    server_.page("/nav", titled("Nav", R"(
        <a id="link" href="/target">target</a>
        <form id="get" action="/search"><input name="q" value="a b"></form>
        <form id="post" method="post" action="/submitted">
          <input name="a" value="1"><input name="b" value="x y"></form>)"));
    server_.page("/target", titled("Target"));
    server_.page("/search", titled("Search"));
    server_.post("/submitted",
                 [](const httplib::Request&, const std::string&, httplib::Response& response) {
                     response.set_content(titled("Submitted"), "text/html");
                 });
    startServer();
    ASSERT_TRUE(load(server_.url("/nav")));

    // The steps form one walk through the history, each starting on the page where the one before
    // it ended. "back" needs the link's visit and "reload of the post" needs the submission, so
    // moving or removing a row changes what the later ones expect.
    const struct {
        const char* step;
        std::function<void()> act;
        NavigationType type;
        std::string url;
        const char* method;
        const char* body;
    } steps[] = {
        {"link", [&] { evaluate("document.getElementById('link').click()"); },
         NavigationType::LinkClicked, server_.url("/target"), "GET", ""},
        {"back", [&] { view_->goBack(); }, NavigationType::BackForward, server_.url("/nav"), "GET",
         ""},
        {"forward", [&] { view_->goForward(); }, NavigationType::BackForward,
         server_.url("/target"), "GET", ""},
        {"reload", [&] { view_->reload(); }, NavigationType::Reload, server_.url("/target"), "GET",
         ""},
        {"back again", [&] { view_->goBack(); }, NavigationType::BackForward, server_.url("/nav"),
         "GET", ""},
        {"get form", [&] { evaluate("document.getElementById('get').submit()"); },
         NavigationType::FormSubmitted, server_.url("/search?q=a+b"), "GET", ""},
        {"back to the forms", [&] { view_->goBack(); }, NavigationType::BackForward,
         server_.url("/nav"), "GET", ""},
        {"post form", [&] { evaluate("document.getElementById('post').requestSubmit()"); },
         NavigationType::FormSubmitted, server_.url("/submitted"), "POST", "a=1&b=x+y"},
        {"reload of the post", [&] { view_->reload(); }, NavigationType::FormResubmitted,
         server_.url("/submitted"), "POST", "a=1&b=x+y"},
        {"page script", [&] { evaluate("location.href = '/target?by=script'"); },
         NavigationType::Other, server_.url("/target?by=script"), "GET", ""},
    };
    for (const auto& step : steps) {
        const int before = delegate_.ends();
        // Without this count a step that asked nothing would be judged by the decision of the step
        // before it.
        const size_t asked = delegate_.of(Kind::ShouldStart).size();
        step.act();
        ASSERT_TRUE(waitForEnd(before)) << step.step;
        ASSERT_GT(delegate_.of(Kind::ShouldStart).size(), asked) << step.step;
        const Heard heard = lastShouldStart();
        EXPECT_EQ(heard.type, step.type) << step.step;
        EXPECT_EQ(heard.request.url, step.url) << step.step;
        EXPECT_EQ(heard.request.method, step.method) << step.step;
        EXPECT_EQ(heard.request.body, step.body) << step.step;
        EXPECT_EQ(delegate_.heard.back().kind, Kind::Finish) << step.step;
        if (step.type == NavigationType::LinkClicked ||
            step.type == NavigationType::FormSubmitted) {
            // What the page sent it with, as the tab's referer reads it.
            EXPECT_EQ(view_->request().headers.get("Referer"), server_.url("/nav")) << step.step;
        }
    }
    // The submission and its reload both reached the server, so the reload really sent the form
    // again.
    EXPECT_EQ(server_.seen("/submitted").size(), 2u);
    EXPECT_TRUE(view_->canGoBack());
}

// A server's redirect is one more navigation to decide; refusing it ends the load.
TEST_F(QtWebViewTest, RedirectsAreDecidedLikeOtherNavigations) {
    server_.get("/old", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/new");
    });
    server_.page("/new", titled("New"));
    startServer();
    // STSF reads as the decision on /old, the start, the decision on /new and the finish. With the
    // redirect refused, the last event is a failure instead. No second start is heard in either
    // case.
    const struct {
        bool allowRedirect;
        const char* sequence;
    } cases[] = {{true, "STSF"}, {false, "STSL"}};
    for (const auto& c : cases) {
        delegate_.policy = [&](WebView&, const WebRequest& request, NavigationType) {
            return c.allowRedirect || request.url != server_.url("/new");
        };
        // The recorder keeps the events of the earlier row, so the sequence is read from this
        // position on.
        const size_t from = delegate_.heard.size();
        ASSERT_TRUE(load(server_.url("/old")));
        EXPECT_EQ(delegate_.sequence(from), c.sequence);
        EXPECT_EQ(lastShouldStart().request.url, server_.url("/new"));
        EXPECT_EQ(lastShouldStart().type, NavigationType::Other);
        if (c.allowRedirect) {
            EXPECT_EQ(view_->request().url, server_.url("/new"));
        } else {
            // The load had already started when the redirect was refused, so it has to end; it
            // does so as cancelled.
            EXPECT_EQ(delegate_.heard.back().error.code, UrlError::kCancelled);
        }
    }
}

TEST_F(QtWebViewTest, PageCallbacksReachTheDelegateAndNeverLoad) {
    // The named frame lets a callback come from below the main frame, which the delegate must be
    // able to tell from one of the page itself.
    server_.page("/callbacks", titled("Callbacks", R"(<iframe name="inner"></iframe>)"));
    server_.page("/barrier", titled("Barrier"));
    startServer();
    ASSERT_TRUE(load(server_.url("/callbacks")));
    const size_t from = delegate_.heard.size();

    // Allowed or refused, a callback address is never loaded.
    delegate_.policy = [](WebView&, const WebRequest& request, NavigationType) {
        return request.url.find("/download") != std::string::npos;
    };
    evaluate("location.href = 'pagelift:/download?href=http%3A%2F%2Fh%2Fa%20b.mp3&onclick='");
    evaluate("frames.inner.location.href = 'pagelift:/pagelift?id=f%201&name=up&form=0'");
    // Three decisions: the page's own load and the two callbacks. Callbacks have no end, so the
    // decisions are what can be waited for.
    ASSERT_TRUE(waitUntil([&] { return delegate_.of(Kind::ShouldStart).size() == 3; }));
    EXPECT_EQ(evaluate("document.title"), "Callbacks");

    const auto asked = delegate_.of(Kind::ShouldStart);
    // The address arrives as the page wrote it, with its percent escapes untouched. Decoding it
    // here would turn the %2F and %3A inside a parameter into separators.
    EXPECT_EQ(asked[1].request.url, "pagelift:/download?href=http%3A%2F%2Fh%2Fa%20b.mp3&onclick=");
    EXPECT_TRUE(asked[1].request.mainFrame);
    EXPECT_EQ(asked[2].request.url, "pagelift:/pagelift?id=f%201&name=up&form=0");
    EXPECT_FALSE(asked[2].request.mainFrame);
    // A frame's callback names the page around it, not the frame's own address.
    EXPECT_EQ(asked[2].request.mainDocumentUrl, server_.url("/callbacks"));

    delegate_.policy = nullptr;
    ASSERT_TRUE(load(server_.url("/barrier")));
    // The first two letters are the callbacks and STF is the barrier page. Had a callback started,
    // failed or finished a load, its letter would stand before the last three.
    EXPECT_EQ(delegate_.sequence(from), "SSSTF");
}

// The same form submitted three ways, by this view and by a plain engine page that knows
// nothing of the capture: the body the delegate is shown is the one the browser sends.
TEST_F(QtWebViewTest, FormPostsReachTheDelegateWithTheBodyTheBrowserSends) {
    // The fields cover what a capture can get wrong: non-ASCII text, line breaks, a file, a ticked
    // box, the name and value of the button, and a field placed after that button.
    server_.page("/form", titled("Form", R"(
        <form id="multi" method="post" enctype="multipart/form-data" action="/upload">
          <input name="title" value="Grüße &amp; more">
          <textarea name="notes">line one
line two</textarea>
          <input type="file" name="media">
          <input type="checkbox" name="keep" value="yes" checked>
          <button id="send" name="go" value="Send">Send</button>
          <input name="after" value="last">
        </form>
        <form id="plain" method="post" action="/upload">
          <input name="q" value="a b&amp;c=d"><textarea name="t">x
y</textarea><button id="plainSend" name="go" value="ok">ok</button>
        </form>)"));
    server_.post("/upload",
                 [](const httplib::Request&, const std::string&, httplib::Response& response) {
                     response.set_content(titled("Uploaded"), "text/html");
                 });
    server_.page("/barrier", titled("Barrier"));
    startServer();

    // A click sends the button's own name and value along, while submit() from script leaves them
    // out. The two multipart rows therefore have different bodies.
    const struct {
        const char* how;
        const char* script;
        bool multipart;
    } submissions[] = {
        {"multipart, by its button", "document.getElementById('send').click()", true},
        {"multipart, by page script", "document.getElementById('multi').submit()", true},
        {"url-encoded, by its button", "document.getElementById('plainSend').click()", false},
    };
    // A file with bytes that are not text, as if the user had chosen it.
    static constexpr const char* kChooseFile = R"(
        (() => {
          const chosen = new DataTransfer();
          chosen.items.add(new File([new Uint8Array([0, 255, 13, 10, 128, 65])], 'clip.bin'));
          document.querySelector('input[type=file]').files = chosen.files;
        })();
    )";
    // Shares the view's engine profile, so the two senders differ in nothing but what the view
    // adds.
    QWebEnginePage reference(shared_->profile->engineProfile());
    for (const auto& submission : submissions) {
        // What the browser sends on its own.
        const size_t uploadsBefore = server_.seen("/upload").size();
        bool referenceLoaded = false;
        // Disconnects after the first end. The submission loads a page as well, and its end would
        // otherwise write to a flag of this loop pass that may be gone by then.
        QObject::connect(
            &reference, &QWebEnginePage::loadFinished, &reference, [&] { referenceLoaded = true; },
            Qt::SingleShotConnection);
        reference.load(QUrl(QString::fromStdString(server_.url("/form"))));
        ASSERT_TRUE(waitUntil([&] { return referenceLoaded; })) << submission.how;
        reference.runJavaScript(QString::fromUtf8(kChooseFile) +
                                QString::fromUtf8(submission.script));
        // runJavaScript() returns before the form is sent, so the arrival at the server is what is
        // waited for.
        ASSERT_TRUE(waitUntil([&] { return server_.seen("/upload").size() > uploadsBefore; }));
        const PageServer::Seen expected = server_.seen("/upload").back();

        // What the delegate is shown, and what this view then sends.
        ASSERT_TRUE(load(server_.url("/form"))) << submission.how;
        // Choosing the file and submitting go in one script, so the form cannot be sent before it
        // has its file.
        ASSERT_TRUE(navigateBy(std::string(kChooseFile) + submission.script)) << submission.how;
        const Heard asked = lastShouldStart();
        const PageServer::Seen sent = server_.seen("/upload").back();
        ASSERT_EQ(asked.type, NavigationType::FormSubmitted) << submission.how;
        EXPECT_EQ(asked.request.method, "POST");
        EXPECT_EQ(asked.request.url, server_.url("/upload"));
        EXPECT_EQ(asked.request.headers.get("Referer"), server_.url("/form"));
        EXPECT_EQ(asked.request.headers.get("User-Agent"), SharedProfile::kUserAgent);
        const std::string contentType = asked.request.headers.get("Content-Type").value_or("");
        const std::string boundary = boundaryOf(contentType);
        // Having a boundary is what tells a multipart submission from a url-encoded one here.
        EXPECT_EQ(submission.multipart, !boundary.empty()) << contentType;
        if (submission.multipart) {
            // The bytes include a zero, so the length of 71 is given explicitly; without it the
            // string would end at that zero. The literal is split before "A" because a hex escape
            // would take it as one more digit.
            EXPECT_NE(asked.request.body.find(std::string("filename=\"clip.bin\"\r\n"
                                                          "Content-Type: application/octet-stream"
                                                          "\r\n\r\n\0\xff\r\n\x80"
                                                          "A\r\n",
                                                          71)),
                      std::string::npos);
        }
        // Each submission has a boundary of its own, so the captured one is exchanged for that of
        // the plain page before comparing. For url-encoded bodies it is empty and replaced()
        // changes nothing.
        EXPECT_EQ(
            replaced(asked.request.body, boundary, boundaryOf(expected.header("Content-Type"))),
            expected.body)
            << submission.how;
        // The second comparison is with what this view itself sent after the capture, so a body
        // shown correctly but sent differently would be caught.
        EXPECT_EQ(replaced(asked.request.body, boundary, boundaryOf(sent.header("Content-Type"))),
                  sent.body)
            << submission.how;
        EXPECT_EQ(view_->request().method, "POST");
        EXPECT_EQ(evaluate("document.title"), "Uploaded");
    }

    // A refused submission sends nothing.
    const size_t uploads = server_.seen("/upload").size();
    ASSERT_TRUE(load(server_.url("/form")));
    // Refuses form submissions and nothing else, so the form page and the barrier page still load
    // under the same policy.
    delegate_.policy = [](WebView&, const WebRequest&, NavigationType type) {
        return type != NavigationType::FormSubmitted;
    };
    const size_t asked = delegate_.of(Kind::ShouldStart).size();
    evaluate("document.getElementById('send').click()");
    // A refused submission has no end, so the new decision is what is waited for.
    ASSERT_TRUE(waitUntil([&] { return delegate_.of(Kind::ShouldStart).size() > asked; }));
    // A page that finished after the refusal gives a wrongly sent form the time to show up in the
    // server's list.
    ASSERT_TRUE(load(server_.url("/barrier")));
    EXPECT_EQ(server_.seen("/upload").size(), uploads);
}

TEST_F(QtWebViewTest, ContentTheViewWillNotShowFailsWithCode102) {
    server_.get("/archive.zip", [](const httplib::Request&, httplib::Response& response) {
        // The length keeps the string independent of its control bytes: 4 for the signature and 9
        // for the filler make 13.
        response.set_content(std::string("PK\x03\x04zipzipzip", 13), "application/zip");
    });
    server_.get("/report", [](const httplib::Request&, httplib::Response& response) {
        // Plain text could be shown; it is this header that makes the answer a download and so a
        // failure for the view.
        response.set_header("Content-Disposition", "attachment; filename=\"report.txt\"");
        response.set_content("a report", "text/plain");
    });
    server_.get("/clip.avi", [](const httplib::Request&, httplib::Response& response) {
        // The length of 16 keeps the four zero bytes, which would otherwise end the string after
        // "RIFF".
        response.set_content(std::string("RIFF\0\0\0\0AVI LIST", 16), "video/x-msvideo");
    });
    server_.page("/links", titled("Links", R"(<a id="zip" href="/archive.zip">zip</a>
        <a id="attachment" href="/report">report</a><a id="video" href="/clip.avi">video</a>)"));
    startServer();
    ASSERT_TRUE(load(server_.url("/links")));

    // Three loads come from links and the last from the application, as both ways in have to end
    // with the same error.
    const struct {
        const char* how;
        std::function<void()> act;
        std::string failing;
    } cases[] = {
        {"zip link", [&] { evaluate("document.getElementById('zip').click()"); },
         server_.url("/archive.zip")},
        {"attachment link", [&] { evaluate("document.getElementById('attachment').click()"); },
         server_.url("/report")},
        {"video it cannot play", [&] { evaluate("document.getElementById('video').click()"); },
         server_.url("/clip.avi")},
        {"zip loaded by the application",
         [&] {
             UrlRequest request;
             request.url = server_.url("/archive.zip");
             view_->loadRequest(request);
         },
         server_.url("/archive.zip")},
    };
    for (const auto& c : cases) {
        const size_t from = delegate_.heard.size();
        const int before = delegate_.ends();
        c.act();
        ASSERT_TRUE(waitForEnd(before)) << c.how;
        // The load is decided and started before its content turns out not to be showable, so a
        // start always precedes this failure.
        EXPECT_EQ(delegate_.sequence(from), "STL") << c.how;
        const WebError error = delegate_.heard.back().error;
        EXPECT_EQ(error.domain, WebError::Domain::WebEngine) << c.how;
        EXPECT_EQ(error.code, WebError::kFrameLoadInterrupted) << c.how;
        EXPECT_EQ(error.failingUrl, c.failing) << c.how;
        // The old page stays after the failure. The next row depends on that, since it clicks a
        // link of the same page.
        EXPECT_EQ(evaluate("document.title"), "Links") << c.how;
    }
}

TEST_F(QtWebViewTest, AnUntrustedCertificateFailsUntilItsHostIsTrusted) {
    auto secure = PageServer::withSelfSignedCertificate();
    secure->page("/secure", titled("Secure"));
    secure->page("/held", titled("Held"));
    ASSERT_TRUE(secure->start());

    // Refused: the engine's held load ends with the answer and is not heard of again.
    ASSERT_TRUE(load(secure->url("/secure")));
    EXPECT_EQ(delegate_.sequence(), "STL");
    WebError error = delegate_.heard.back().error;
    // The recorder holds a copy of the error with its own answer function. Clearing it leaves the
    // local copy as the one the test keeps, which is then answered and dropped below.
    delegate_.heard.back().error.answerCertificate = nullptr;
    EXPECT_EQ(error.domain, WebError::Domain::Network);
    EXPECT_EQ(error.code, UrlError::kServerCertificateUntrusted);
    EXPECT_EQ(error.failingUrl, secure->url("/secure"));
    EXPECT_FALSE(error.description.empty());
    EXPECT_TRUE(error.overridable);
    ASSERT_TRUE(error.certificate);
    EXPECT_NE(error.certificate->subject.find("127.0.0.1"), std::string::npos)
        << error.certificate->subject;
    // A SHA-256 value has 32 bytes; two hex digits each and a separator between neighbours make 32
    // * 3 - 1 = 95 characters.
    EXPECT_EQ(error.certificate->sha256Fingerprint.size(), 32u * 3 - 1);
    EXPECT_FALSE(error.certificate->validUntil.empty());
    EXPECT_FALSE(error.certificate->reason.empty());
    ASSERT_TRUE(error.answerCertificate);
    error.answerCertificate(false);
    error = WebError();
    const int ends = delegate_.ends();
    // A condition that stays false lets the event loop run for the whole time, so a second end of
    // the refused load would have the chance to be heard.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(delegate_.ends(), ends);
    // The refusal happened before any request was sent over the connection.
    EXPECT_TRUE(secure->seen("/secure").empty());

    // Let through: the same load goes on, nothing was waited for in between.
    ASSERT_TRUE(load(secure->url("/held")));
    const size_t from = delegate_.heard.size();
    // Moves the answer out of the recorder, leaving an empty one there, so the test holds the one
    // it calls.
    CertificateAnswer proceed = std::exchange(delegate_.heard.back().error.answerCertificate, {});
    ASSERT_TRUE(proceed);
    proceed(true);
    // The count is read after proceed(true), so this expects the load to end later, from the event
    // loop, and not inside that call.
    ASSERT_TRUE(waitForEnd(delegate_.ends()));
    // No S, because going on with a held load is not a new navigation to decide.
    EXPECT_EQ(delegate_.sequence(from), "TF");
    EXPECT_EQ(evaluate("document.title"), "Held");
    EXPECT_EQ(secure->seen("/held").size(), 1u);

    // Trusted through the switch the URL loader shares.
    shared_->hostTrust.allowAnyCertificate("127.0.0.1");
    // The address that was refused above now loads without a question, as trust is looked up by
    // host.
    ASSERT_TRUE(load(secure->url("/secure")));
    EXPECT_EQ(delegate_.heard.back().kind, Kind::Finish);
    EXPECT_EQ(evaluate("document.title"), "Secure");
}

// The window presents itself as the engine's own browser until the user chose an identity in
// the chooser; the chosen one goes out from the next start.
TEST_F(QtWebViewTest, AChosenIdentityReachesTheServerFromTheNextStart) {
    server_.page("/who", titled("Who"));
    startServer();
    // Stands in for the owner of the chooser: it writes the choice to the settings, from which the
    // next profile takes its identity.
    struct StoresChoice final : UserAgentDelegate {
        explicit StoresChoice(SettingsStore& s) : settings(s) {}
        void selectedUserAgent(const std::string& agent) override {
            settings.setString(keys::kUserAgent, agent);
        }
        void dismissUserAgentChooser() override {}
        SettingsStore& settings;
    };
    std::vector<std::string> seen;
    // Each pass is one start of the application with its own settings, profile and view. The first
    // has no stored choice, the second makes one before the identity is registered.
    for (int start = 0; start < 2; ++start) {
        JsonSettingsStore settings;
        if (start == 1) {
            StoresChoice store(settings);
            UserAgentViewController chooser(settings, store);
            chooser.viewDidAppear();
            chooser.didSelectRow(3);
        }
        // Has to come after the choice and before the profile, which is built from these same
        // settings.
        AppSettings::registerBrowserIdentity(settings);
        QtWebProfile profile(settings, shared_->hostTrust);
        QtWebView view(profile);
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        UrlRequest request;
        request.url = server_.url("/who");
        view.loadRequest(request);
        ASSERT_TRUE(waitUntil([&] { return delegate.ends() > 0; }));
        ASSERT_EQ(server_.seen("/who").size(), static_cast<size_t>(start + 1));
        seen.push_back(server_.seen("/who").back().header("User-Agent"));
        // The delegate is declared after the view and so destroyed before it. Detaching it keeps
        // the view from calling a delegate that no longer exists.
        view.setDelegate(nullptr);
    }
    // Without a choice the engine's own identity goes out: it names Chrome and is none of the
    // tablet ones.
    EXPECT_EQ(seen[0].find("iPad"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("Chrome"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1], UserAgentViewController::identities()[3].text);
}

// Adds pages behind a login, where the last part of the path is at once the realm and the
// password. For /auth/retry the accepted pair is user and retry.
class AuthenticationTest : public QtWebViewTest {
  protected:
    // GET /auth/<realm> wants the user "user" with the realm as password. (The engine offers
    // the credential of one realm to the pages beside it before it asks.)
    void serveProtectedPages() {
        server_.get(
            R"(/auth/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
                const std::string realm = request.matches[1];
                const std::string expected = "user:" + realm;
                // Basic authentication sends "user:password" in Base64. A missing header is read
                // as an empty string, so the first visit takes the 401 path below.
                if (request.get_header_value("Authorization") ==
                    "Basic " + QByteArray::fromStdString(expected).toBase64().toStdString()) {
                    response.set_content(titled("Welcome " + realm), "text/html");
                    return;
                }
                response.status = 401;
                response.set_header("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
                response.set_content("denied", "text/plain");
            });
        server_.page("/open", titled("Open"));
        startServer();
    }
};

// An answer that comes later, from a dialog, cannot hold the engine's load: the load ends as a
// cancelled login at once, and the user's credential loads the page again, where it answers
// the engine's next question without asking anyone. Nothing waits in a nested loop.
TEST_F(AuthenticationTest, AChallengeIsAnsweredCancelledOrDropped) {
    serveProtectedPages();
    // Each row has a realm of its own, so that a credential accepted in one cannot answer the
    // question of another.
    const struct {
        const char* realm;
        // Answers after the load ended, as a dialog would.
        std::function<void(AuthAnswer)> answer;
        bool loads;
    } cases[] = {
        {"answered",
         [](AuthAnswer answer) {
             answer(UrlCredential{"user", "answered"});
         },
         true},
        {"cancelled", [](AuthAnswer answer) { answer(std::nullopt); }, false},
        {"dropped", [](AuthAnswer) {}, false},
    };
    for (const auto& c : cases) {
        // Keeps the answer function beyond the challenge call, as an open dialog would, and so
        // leaves the question unanswered when that call returns.
        AuthAnswer openDialog;
        delegate_.onChallenge = [&](const AuthChallenge&, AuthAnswer answer) {
            openDialog = std::move(answer);
        };
        const size_t from = delegate_.heard.size();
        ASSERT_TRUE(load(server_.url(std::string("/auth/") + c.realm))) << c.realm;
        // Decided, started, challenged, failed: the load is over although no answer has been given
        // yet.
        EXPECT_EQ(delegate_.sequence(from), "STCL") << c.realm;
        EXPECT_EQ(delegate_.heard.back().error.code, UrlError::kUserCancelledAuthentication);
        const Heard challenge = delegate_.of(Kind::Challenge).back();
        EXPECT_EQ(challenge.challenge.host, "127.0.0.1") << c.realm;
        EXPECT_EQ(challenge.challenge.realm, c.realm);
        EXPECT_EQ(challenge.challenge.previousFailureCount, 0);

        const int ends = delegate_.ends();
        // Moved into the call, so in the "dropped" row the answer function is destroyed unused
        // when that lambda returns.
        c.answer(std::move(openDialog));
        // A moved-from function has no specified content; setting it to null makes sure that
        // nothing of the answer is kept here.
        openDialog = nullptr;
        if (c.loads) {
            ASSERT_TRUE(waitForEnd(ends)) << c.realm;
            // Asked once: the credential answered the engine's second question.
            EXPECT_EQ(delegate_.sequence(from), "STCLSTF") << c.realm;
            EXPECT_EQ(evaluate("document.title"), std::string("Welcome ") + c.realm);
        } else {
            // No second try: the next load is the next page's.
            ASSERT_TRUE(load(server_.url("/open")));
            // The same letters as in the answered row, but here the last three belong to /open.
            // The single request seen for the protected page below tells the two apart.
            EXPECT_EQ(delegate_.sequence(from), "STCLSTF") << c.realm;
            EXPECT_EQ(evaluate("document.title"), "Open");
            EXPECT_EQ(server_.seen(std::string("/auth/") + c.realm).size(), 1u) << c.realm;
        }
    }
}

TEST_F(AuthenticationTest, ARefusedCredentialIsProposedWhenTheServerAsksAgain) {
    serveProtectedPages();
    std::vector<AuthChallenge> challenges;
    // Answers at once, inside the call. The challenge is stored first, so the size is 1 for the
    // first question, which gets the wrong password, and 2 for the next, which gets the right one.
    delegate_.onChallenge = [&](const AuthChallenge& challenge, AuthAnswer answer) {
        challenges.push_back(challenge);
        answer(challenges.size() == 1 ? UrlCredential{"user", "wrong"}
                                      : UrlCredential{"user", "retry"});
    };
    ASSERT_TRUE(load(server_.url("/auth/retry")));

    ASSERT_EQ(challenges.size(), 2u);
    EXPECT_FALSE(challenges[0].proposedCredential);
    // The server's second refusal is counted, and the pair that failed is offered again so that a
    // dialog could be filled with it.
    EXPECT_EQ(challenges[1].previousFailureCount, 1);
    ASSERT_TRUE(challenges[1].proposedCredential);
    EXPECT_EQ(challenges[1].proposedCredential->user, "user");
    EXPECT_EQ(challenges[1].proposedCredential->password, "wrong");
    EXPECT_EQ(evaluate("document.title"), "Welcome retry");
}

TEST_F(QtWebViewTest, EveryRequestCarriesTheRegisteredUserAgent) {
    // The page, its image, a fetch from script and a form post take different ways through the
    // engine, and each has to carry the same agent.
    server_.page("/agent", titled("Agent", R"(<img src="/pixel.gif">
        <form id="f" method="post" action="/agent-form"><input name="a" value="1"></form>)"));
    server_.get("/pixel.gif", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string("GIF89a", 6), "image/gif");
    });
    server_.get("/fetched", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server_.post("/agent-form",
                 [](const httplib::Request&, const std::string&, httplib::Response& response) {
                     response.set_content(titled("Posted"), "text/html");
                 });
    startServer();
    ASSERT_TRUE(load(server_.url("/agent")));
    evaluate("fetch('/fetched')");
    // fetch() goes on after the evaluation has returned, and leaving the page could cut it off, so
    // its arrival is awaited before the form is sent.
    ASSERT_TRUE(waitUntil([&] { return !server_.seen("/fetched").empty(); }));
    ASSERT_TRUE(navigateBy("document.getElementById('f').submit()"));

    EXPECT_EQ(evaluate("navigator.userAgent"), SharedProfile::kUserAgent);
    for (const char* path : {"/agent", "/pixel.gif", "/fetched", "/agent-form"}) {
        ASSERT_FALSE(server_.seen(path).empty()) << path;
        EXPECT_EQ(server_.seen(path).front().header("User-Agent"), SharedProfile::kUserAgent)
            << path;
    }
}

TEST_F(QtWebViewTest, StoppingALoadEndsItAsCancelled) {
    // The page's answer is withheld until release(), which keeps the load open for as long as the
    // test needs it.
    auto held = server_.heldPage("/slow", titled("Slow"));
    startServer();

    UrlRequest request;
    request.url = server_.url("/slow");
    view_->loadRequest(request);
    // Stopping is tested after the start was reported, so that the sequence is fixed: decision,
    // start, failure.
    ASSERT_TRUE(waitUntil([&] { return delegate_.count(Kind::Start) == 1; }));
    EXPECT_TRUE(view_->isLoading());
    const int before = delegate_.ends();
    view_->stopLoading();
    EXPECT_TRUE(waitForEnd(before));
    held->release();

    EXPECT_EQ(delegate_.sequence(), "STL");
    EXPECT_EQ(delegate_.heard.back().error.code, UrlError::kCancelled);
    EXPECT_FALSE(view_->isLoading());
}

// A page still loading when another is asked for, with or without stopping it first (as a tab
// does for a typed address): an end of the old load comes after the new one was asked for,
// and the view is loading through it, until the end of the page asked for.
TEST_F(QtWebViewTest, APageAskedForWhileAnotherLoadsIsLoadingUntilItsOwnEnd) {
    auto held = server_.heldPage("/slow", titled("Slow"));
    server_.page("/next", titled("Next"));
    startServer();
    // One way of leaving a loading page for another, with the events and loading states that
    // belong to it.
    struct Row {
        bool stopFirst;
        // Heard after the slow page started: the stop ends it; otherwise the engine carries
        // its load on into the new page's.
        const char* heard;
        // isLoading() during each load event of those.
        std::vector<bool> loadingDuring;
    };
    // When stopped first, the old load's failure is still heard, yet the view already counts as
    // loading for the new page: true at L, true at T, false at F. Not stopped, there is one finish
    // and so one state.
    const Row rows[] = {
        {true, "LSTF", {true, true, false}},
        {false, "SF", {false}},
    };
    std::vector<bool> loadingDuring;
    delegate_.afterEach = [&](Kind kind) {
        // Decisions are left out, so loadingDuring has one entry for each start, finish or failure
        // and none for an S.
        if (kind == Kind::Start || kind == Kind::Finish || kind == Kind::Fail) {
            loadingDuring.push_back(view_->isLoading());
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stopFirst ? "stopped first" : "not stopped");
        UrlRequest slow;
        slow.url = server_.url("/slow");
        const size_t seenSlow = server_.seen("/slow").size();
        view_->loadRequest(slow);
        EXPECT_TRUE(view_->isLoading());
        // Waits for the start to be reported and for the request to reach the server, so the slow
        // load is really under way. The comparison with seenSlow keeps the second row from being
        // satisfied by the first row's request.
        ASSERT_TRUE(waitUntil([&] {
            return !delegate_.heard.empty() && delegate_.heard.back().kind == Kind::Start &&
                   server_.seen("/slow").size() > seenSlow;
        }));
        const size_t from = delegate_.heard.size();
        // The slow page's own start was recorded as well; clearing leaves what follows the new
        // request.
        loadingDuring.clear();

        if (row.stopFirst) view_->stopLoading();
        UrlRequest next;
        next.url = server_.url("/next");
        view_->loadRequest(next);
        EXPECT_TRUE(view_->isLoading());
        ASSERT_TRUE(waitUntil([&] { return delegate_.heard.back().kind == Kind::Finish; }));

        EXPECT_EQ(delegate_.sequence(from), row.heard);
        EXPECT_EQ(loadingDuring, row.loadingDuring);
        EXPECT_FALSE(view_->isLoading());
        EXPECT_EQ(view_->request().url, server_.url("/next"));
        EXPECT_EQ(evaluate("document.title"), "Next");
    }
    // Released after both rows, so the slow page could not finish on its own in either of them.
    held->release();
}

TEST_F(QtWebViewTest, HtmlStringsAndDataAreKnownByTheirBaseAddress) {
    startServer();
    const std::string base = server_.url("/dir/");
    const int before = delegate_.ends();
    // Nothing is registered at the base address: the page comes from the string, and the address
    // serves as its name and for its relative links. "next.html" under /dir/ becomes
    // /dir/next.html.
    view_->loadHTMLString("<title>Inline</title><a id='next' href='next.html'>next</a>", base);
    ASSERT_TRUE(waitForEnd(before));
    EXPECT_EQ(delegate_.sequence(), "STF");
    EXPECT_EQ(lastShouldStart().request.url, base);
    EXPECT_EQ(lastShouldStart().type, NavigationType::Other);
    EXPECT_EQ(evaluate("document.URL"), base);
    EXPECT_EQ(evaluate("document.getElementById('next').href"), server_.url("/dir/next.html"));
    EXPECT_EQ(view_->request().url, base);

    const int beforeEmpty = delegate_.ends();
    // Without a base address the page is known as about:blank.
    view_->loadHTMLString("<HTML><BODY></BODY></HTML>", "");
    ASSERT_TRUE(waitForEnd(beforeEmpty));
    EXPECT_EQ(lastShouldStart().request.url, "about:blank");

    // "Données" in ISO 8859-1.
    const int beforeData = delegate_.ends();
    // The text is split because the "e" after \xe9 would be read as another hex digit. The single
    // byte is not valid UTF-8 here, so the title comes out right only if the given encoding is
    // used.
    view_->loadData(
        "<title>Donn\xe9"
        "es</title>",
        "text/html", "iso-8859-1", base);
    ASSERT_TRUE(waitForEnd(beforeData));
    EXPECT_EQ(evaluate("document.title"), "Données");
    EXPECT_EQ(evaluate("document.URL"), base);
}

// A tab may drop its web view from any delegate call, also while the view waits for the
// answer to a challenge; the engine carries on.
TEST_F(QtWebViewTest, TheDelegateMayDropTheViewFromAnyCall) {
    server_.page("/drop", titled("Drop", R"(<a id="next" href="/next">next</a>
        <a id="locked" href="/locked">locked</a>)"));
    server_.page("/next", titled("Next"));
    server_.get("/locked", [](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"locked\"");
    });
    startServer();
    const struct {
        const char* when;
        Kind kind;
        const char* link;
    } cases[] = {
        {"deciding a link", Kind::ShouldStart, "next"},
        {"load started", Kind::Start, "next"},
        {"load finished", Kind::Finish, "next"},
        {"waiting for a login", Kind::Challenge, "locked"},
    };
    for (const auto& c : cases) {
        // Made anew for each row, since the row before ended with the view dropped and replaced.
        view_ = makeView(QtWebView::Options());
        ASSERT_TRUE(load(server_.url("/drop"))) << c.when;
        // Kept open, as a dialog would be, until the view goes.
        AuthAnswer openDialog;
        delegate_.onChallenge = [&](const AuthChallenge&, AuthAnswer answer) {
            openDialog = std::move(answer);
        };
        // Set after the first page has loaded, so the events of that load do not drop the view too
        // early.
        delegate_.afterEach = [&](Kind kind) {
            // reset() empties the pointer before it deletes the view, so an event raised during
            // the destruction finds no view and does nothing.
            if (kind != c.kind || !view_) return;
            if (kind == Kind::Challenge) {
                // Dropped from the event loop instead of inside the call, so the view goes while
                // the question is open and its answer is still held.
                QTimer::singleShot(0, [&] { view_.reset(); });
            } else {
                // Destroys the view while its own call to the delegate is still running; the view
                // must not touch its members after that call returns.
                view_.reset();
            }
        };
        const size_t from = delegate_.heard.size();
        evaluate(std::string("document.getElementById('") + c.link + "').click()");
        ASSERT_TRUE(waitUntil([&] { return !view_; })) << c.when;
        // Both functions refer to variables of this loop pass, so they are removed before the pass
        // ends and the next view loads.
        delegate_.afterEach = nullptr;
        delegate_.onChallenge = nullptr;
        EXPECT_EQ(delegate_.heard[from].kind, Kind::ShouldStart) << c.when;

        // A new view on the same profile has to load normally, which shows that the engine
        // survived the loss of the old one.
        view_ = makeView(QtWebView::Options());
        ASSERT_TRUE(load(server_.url("/next"))) << c.when;
        EXPECT_EQ(evaluate("document.title"), "Next") << c.when;
    }
}

TEST_F(QtWebViewTest, GeometryAndScrollingFollowTheScrollViewRules) {
    server_.page("/tall", titled("Tall", R"(<div style="height: 5000px">tall</div>)"));
    startServer();
    view_->setFrame({0, 0, 640, 480});
    ASSERT_TRUE(load(server_.url("/tall")));
    // The inset is space above the page, so a page at its top has the offset -44, not 0.
    view_->setContentInsetTop(44);
    view_->setTag(3);

    EXPECT_EQ(view_->frame().width, 640);
    EXPECT_EQ(view_->frame().height, 480);
    EXPECT_EQ(evaluate("window.innerWidth"), "640");
    EXPECT_EQ(view_->tag(), 3);
    EXPECT_EQ(view_->contentOffset().y, -44);

    // Offsets are counted from below the inset: 156 in the view's terms is 156 + 44 = 200 in the
    // page's own scroll position.
    view_->setContentOffset({0, 156});
    // The scroll position follows from the engine after a while, so it is awaited before the page
    // is asked for its own value.
    ASSERT_TRUE(waitUntil([&] { return view_->contentOffset().y == 156; }));
    EXPECT_EQ(evaluate("window.pageYOffset"), "200");
    EXPECT_TRUE(waitUntil([&] { return delegate_.count(Kind::Scroll) > 0; }));

    view_->setHidden(true);
    EXPECT_TRUE(view_->isHidden());
    EXPECT_FALSE(view_->widget()->isVisible());
    view_->setHidden(false);
    EXPECT_FALSE(view_->isHidden());
}

TEST_F(QtWebViewTest, CookiesPagesReceiveReachTheSharedCookieStore) {
    server_.get("/cookie", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=abc123; Path=/");
        response.set_content(titled("Cookie"), "text/html");
    });
    startServer();
    SystemClock clock;
    CookieStore store(clock);
    shared_->profile->mirrorCookiesInto(&store);
    ASSERT_TRUE(load(server_.url("/cookie")));

    // The cookie may reach the store after the load has ended, so the store is polled instead of
    // being read once.
    EXPECT_TRUE(waitUntil([&] {
        return store.cookieHeaderFor(server_.url("/")).find("session=abc123") != std::string::npos;
    }));
    // The profile is shared and outlives this test, while the store is local, so the connection is
    // undone before the store goes.
    shared_->profile->mirrorCookiesInto(nullptr);
}

}  // namespace
}  // namespace md::test
