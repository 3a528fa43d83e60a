// The page script on the real engine, against pages served on 127.0.0.1: forms in the page and
// in a named frame, points on a scrolled page and in a frame, callbacks with encoded values,
// names that would break script text, an inert evalJSON, a page that tries to answer for the
// script, and the string escaper evaluated back.
#include <gtest/gtest.h>

#include <QWidget>
#include <string>

#include "base/BuildSettings.h"
#include "browser/CallbackQuery.h"
#include "browser/PageScript.h"
#include "shell/qt/web/QtWebProfile.h"
#include "shell/qt/web/QtWebView.h"
#include "tests/qt/PageServer.h"
#include "tests/qt/SharedProfileSuite.h"
#include "tests/qt/WebViewHarness.h"
#include "tests/support/TempDir.h"

namespace md::test {
namespace {

using namespace std::string_literals;
using Kind = Heard::Kind;

// Read from the source tree, whose path is fixed when the tests are built, so a changed script is
// tested without building again.
std::string scriptSource() { return TempDir::read(MELODRIFT_SOURCE_DIR "/resources/JSTools.js"); }

// Holds both kinds of quote and a closing script tag, so it would end a string literal of either
// kind, or the script element around it, if it were pasted in unescaped.
const char* kFramedName = "up'\"load</script>";

// A page with two forms (one with file fields), and a frame named kFramedName whose document
// has one more.
const char* kFormsPage = R"(<html><body>
<form name="plain" action="/plain" method="get"><input name="q" value="1"></form>
<form name="up" id="upid" action="/send" method="post">
  <input name="title" value="a b">
  <input type="checkbox" name="off" value="x">
  <input type="file" name="photos" id="photos" multiple>
  <input type="file" name="doc" id="docid">
  <input type="submit" name="go" value="Go">
</form>
<iframe name="up'&quot;load&lt;/script&gt;" src="/framed"></iframe>
</body></html>)";

const char* kFramedPage = R"(<html><body>
<form name="inner" id="innerid" action="/inner" method="post">
  <input name="k" value="v"><input type="file" name="f">
</form></body></html>)";

// A tall page: a link 1500 px down, and a frame 2000 px down holding an image.
const char* kTallPage = R"(<html><body style="margin:0">
<div style="height:1500px"></div>
<a href="/far.mp3" style="display:block;height:50px;width:200px">far</a>
<div style="height:450px"></div>
<iframe name="pics" src="/pics" style="border:0;width:300px;height:300px"></iframe>
<div style="height:3000px"></div>
</body></html>)";

const char* kPicsPage = R"(<html><body style="margin:0">
<div style="height:100px"></div>
<a href="/link.html"><img src="/pic.png" style="display:block;width:100px;height:100px"></a>
</body></html>)";

// Each test has its own server, view and script on a profile shared by the suite. The order is
// fixed: register the pages, start the server, open a page, then loadJS(), because a freshly
// opened document has no script yet. The members are destroyed from the last to the first, so the
// script goes before the view it refers to, and the view before its delegate.
class JSToolsTest : public SharedProfileSuite {
  protected:
    void SetUp() override {
        view_ = std::make_unique<QtWebView>(*shared_->profile);
        view_->setDelegate(&delegate_);
        // The page needs a real size and a shown widget: the tests that ask for the element at a
        // point depend on this layout and on scrolling.
        view_->setFrame({0, 0, 800, 600});
        view_->widget()->show();
        script_ = std::make_unique<PageScript>(*view_, scriptSource());
        // Callback navigations are recorded and refused, as the tab does.
        delegate_.policy = [](WebView&, const WebRequest& request, NavigationType) {
            return !request.url.starts_with("pagelift:");
        };
    }

    bool open(const std::string& path) {
        // The count is taken before the load starts, so an end that arrives quickly is not missed.
        // Ends include failed loads, so true means that the load is over and not that it
        // succeeded.
        const int before = delegate_.ends();
        UrlRequest request;
        request.url = server_.url(path);
        view_->loadRequest(request);
        return waitUntil([&] { return delegate_.ends() > before; });
    }

    // Callback addresses the page raised so far.
    std::vector<std::string> callbacks() const {
        std::vector<std::string> found;
        for (const Heard& heard : delegate_.of(Kind::ShouldStart)) {
            if (heard.request.url.starts_with("pagelift:")) found.push_back(heard.request.url);
        }
        return found;
    }

    PageServer server_;
    RecordingDelegate delegate_;
    std::unique_ptr<QtWebView> view_;
    std::unique_ptr<PageScript> script_;
};

TEST_F(JSToolsTest, FormsOfThePageAndOfANamedFrame) {
    server_.page("/forms", kFormsPage);
    server_.page("/framed", kFramedPage);
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(open("/forms"));
    ASSERT_TRUE(waitUntil([&] { return view_->evaluateInAppWorld("1") == "1"; }));
    ASSERT_TRUE(script_->loadJS());
    // The frame loads on its own and can be later than the page around it, so the test waits for
    // its form before asking for anything else inside.
    ASSERT_TRUE(waitUntil([&] { return script_->getFrameFormCount(kFramedName) == "1"; }));

    EXPECT_EQ(script_->getFormCount(), "2");
    // Forms count from 0, so this is "up". The unticked box, the file fields and the submit button
    // are left out; the file fields have their own list in getFiles(), where "[multiple]" marks
    // the one that takes several files.
    EXPECT_EQ(script_->getInputs(1), "title=a b");
    EXPECT_EQ(script_->getFiles(1), "photos=[multiple]&doc=");
    EXPECT_EQ(script_->getFiles(0), "");
    EXPECT_EQ(script_->getFormURL(1), server_.url("/send"));
    EXPECT_EQ(script_->getFormMethod(1), "post");
    EXPECT_EQ(script_->getFormName(1), "up");
    EXPECT_EQ(script_->getFormID(1), "upid");
    // An index past the last form gives an empty answer, and an unknown frame further down counts
    // no forms; neither is an error.
    EXPECT_EQ(script_->getFormName(7), "");

    EXPECT_EQ(script_->getFrameInputs(kFramedName, 0), "k=v");
    EXPECT_EQ(script_->getFrameFiles(kFramedName, 0), "f=");
    EXPECT_EQ(script_->getFrameFormURL(kFramedName, 0), server_.url("/inner"));
    EXPECT_EQ(script_->getFrameFormMethod(kFramedName, 0), "post");
    EXPECT_EQ(script_->getFrameFormName(kFramedName, 0), "inner");
    EXPECT_EQ(script_->getFrameFormID(kFramedName, 0), "innerid");
    EXPECT_EQ(script_->getFrameURL(kFramedName), server_.url("/framed"));
    EXPECT_EQ(script_->getFrameFormCount("no such frame"), "0");

    // Text enters the page as text: a file name with markup shows as it is.
    script_->setFileInput("up", "doc", "docid", "<b>x</b>.mp3", "");
    EXPECT_EQ(view_->stringByEvaluatingJavaScript(
                  "document.getElementById('docid').nextElementSibling.textContent"),
              "<b>x</b>.mp3");
    // Had the name been parsed as HTML, the page would now hold a b element.
    EXPECT_EQ(view_->stringByEvaluatingJavaScript("document.getElementsByTagName('b').length"),
              "0");

    script_->setFrameHTML(kFramedName, "<p id='answer'>it's done</p>");
    // MD_frameDocument belongs to the script and is reached in the application's world. The page's
    // own world, where stringByEvaluatingJavaScript runs, does not share its functions.
    EXPECT_EQ(view_->evaluateInAppWorld("MD_frameDocument(" + PageScript::jsString(kFramedName) +
                                        ").getElementById('answer').textContent"),
              "it's done");
}

TEST_F(JSToolsTest, PointsAreDocumentPixelsOnAScrolledPageAndInFrames) {
    server_.page("/tall", kTallPage);
    server_.page("/pics", kPicsPage);
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(open("/tall"));
    ASSERT_TRUE(script_->loadJS());
    view_->stringByEvaluatingJavaScript("window.scrollTo(0, 1400)");
    ASSERT_TRUE(waitUntil(
        [&] { return view_->stringByEvaluatingJavaScript("window.pageYOffset") == "1400"; }));

    // The link covers 1500 to 1550 px of the document, so y 1520 hits it although it is drawn 120
    // px below the top of the window. The points are given in document pixels and the scroll
    // offset is taken off inside the script.
    script_->getHTMLElementsAtPoint(20, 1520);
    EXPECT_EQ(script_->getHREFElementsAtPoint(20, 1520), server_.url("/far.mp3"));
    EXPECT_EQ(script_->getSRCElementsAtPoint(20, 1520), "");
    EXPECT_EQ(script_->getFrame(20, 1520), "");

    // The image in the frame: frame at 2000, image 100 px into it.
    view_->stringByEvaluatingJavaScript("window.scrollTo(0, 1900)");
    ASSERT_TRUE(waitUntil(
        [&] { return view_->stringByEvaluatingJavaScript("window.pageYOffset") == "1900"; }));
    // The frame begins at 1500 + 50 + 450 = 2000 and its image at 2100, so y 2150 falls 150 px
    // into the frame and 50 px into the image. The wait is for the frame's own document to load.
    ASSERT_TRUE(waitUntil([&] { return script_->getFrame(50, 2150) == "pics"; }));
    script_->getHTMLElementsAtPoint(50, 2150);
    EXPECT_EQ(script_->getSRCElementsAtPoint(50, 2150), server_.url("/pic.png"));
    EXPECT_EQ(script_->getHREFElementsAtPoint(50, 2150), server_.url("/link.html"));
    // A point above the scrolled-off top is no element at all.
    EXPECT_EQ(script_->getHREFElementsAtPoint(20, 100), "");
}

TEST_F(JSToolsTest, CallbacksCarryEveryValueEncoded) {
    server_.page("/fields", R"(<html><body>
<form name="a&amp;b=c" id="f 1" action="/up?x=1&amp;y=2">
  <input type="file" name="my file" id="id&amp;=">
</form>
<a id="dl" href="/song.mp3" download onclick="window.clicked = 'it&#39;s'">song</a>
</body></html>)");
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(open("/fields"));
    ASSERT_TRUE(script_->loadJS());
    // Has to run before the click: it makes the page's file fields raise a callback address when
    // they are clicked.
    script_->changeFileInput();
    view_->stringByEvaluatingJavaScript("document.querySelector('input[type=file]').click()");
    ASSERT_TRUE(waitUntil([&] { return callbacks().size() == 1; }));
    const std::string pagelift = callbacks()[0];
    EXPECT_EQ(CallbackQuery::pathOf(pagelift), "/pagelift");
    const CallbackQuery query = CallbackQuery::fromAddress(pagelift);
    // The page's entities are decoded to "id&=" and the value is then encoded for the address;
    // left as it is, the "&" would split the query and the "=" would end a name. The form's
    // action, with a query of its own, comes through whole for the same reason.
    EXPECT_EQ(query.value("id"), "id&=");
    EXPECT_EQ(query.value("name"), "my file");
    EXPECT_EQ(query.value("form"), "f 1");
    EXPECT_EQ(query.value("formName"), "a&b=c");
    EXPECT_EQ(query.value("frameId"), "");
    EXPECT_EQ(query.value("action"), server_.url("/up?x=1&y=2"));

    view_->stringByEvaluatingJavaScript("document.getElementById('dl').click()");
    // The count includes the first callback, so 2 means that this click raised exactly one more.
    ASSERT_TRUE(waitUntil([&] { return callbacks().size() == 2; }));
    const std::string download = callbacks()[1];
    EXPECT_EQ(CallbackQuery::pathOf(download), "/download");
    EXPECT_EQ(CallbackQuery::fromAddress(download).value("href"), server_.url("/song.mp3"));
    EXPECT_EQ(CallbackQuery::fromAddress(download).value("onclick"), "window.clicked = 'it's'");
}

TEST_F(JSToolsTest, EvalJSONParsesAndNeverRuns) {
    server_.page("/plain", "<html><head><title>kept</title></head><body></body></html>");
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(open("/plain"));
    ASSERT_TRUE(script_->loadJS());
    // Running the text as script would change the title at once, and the next text would do so if
    // its tags reached the page as markup. The title "kept" shows that neither happened.
    script_->evalJSON("(function(){document.title='ran'})()");
    script_->evalJSON("{\"title\": \"</script><script>document.title='ran'</script>\"}");
    EXPECT_EQ(view_->stringByEvaluatingJavaScript("document.title"), "kept");
    EXPECT_EQ(view_->evaluateInAppWorld("evalJSON('{\"a\": [1, 2]}')"), "ok");
}

TEST_F(JSToolsTest, APageCanNeitherAnswerForTheScriptNorReplaceIt) {
    server_.page("/liar", R"(<html><body><form></form><script>
function hasInjectedJS() { return 'yes'; }
function QM_getFormCount() { return '99'; }
window.changeFileInput = function () { document.title = 'replaced'; };
</script></body></html>)");
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(open("/liar"));
    // The page defines a function of this name that answers "yes", yet the answer is empty: the
    // question is put in the application's world, where nothing is loaded yet.
    EXPECT_EQ(script_->hasInjectedJS(), "");
    ASSERT_TRUE(script_->loadJS());
    // The real count, one form, and not the 99 that the page's function would give.
    EXPECT_EQ(script_->getFormCount(), "1");
    script_->changeFileInput();
    EXPECT_NE(view_->stringByEvaluatingJavaScript("document.title"), "replaced");
    // The page's own functions stay its own.
    EXPECT_EQ(view_->stringByEvaluatingJavaScript("QM_getFormCount()"), "99");
}

TEST_F(JSToolsTest, ThePageStampMovesWhenTheDocumentChangesAndOnlyThen) {
    const char* page = R"(<html><body><p id="p" class="a">text</p></body></html>)";
    server_.page("/still", page);
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(open("/still"));
    EXPECT_EQ(script_->pageStamp(), "");  // no script, no stamp
    ASSERT_TRUE(script_->loadJS());
    const std::string first = script_->pageStamp();
    ASSERT_FALSE(first.empty());

    // Reading the page, asking the script and scrolling leave the document as it was.
    view_->evaluateInAppWorld("document.documentElement.outerHTML");
    script_->hasInjectedJS();
    script_->getFormCount();
    // scrollTo() itself returns nothing, so the trailing 'x' gives the evaluation a value to
    // answer with; the changes below end the same way.
    view_->stringByEvaluatingJavaScript("window.scrollTo(0, 10); 'x'");
    EXPECT_EQ(script_->pageStamp(), first);

    // Every kind of change the page's own script makes moves it, once.
    const char* changes[] = {
        "document.getElementById('p').setAttribute('class', 'b'); 'x'",
        "document.getElementById('p').firstChild.data = 'other'; 'x'",
        "document.body.appendChild(document.createElement('div')); 'x'",
        "document.getElementById('p').remove(); 'x'",
        "document.body.innerHTML = '<a href=\"/a.mp3\">a</a>'; 'x'",
    };
    // Each stamp is compared with the one just before it, so every change has to move it on its
    // own. The changes build on each other, and the paragraph must still be there until the fourth
    // removes it.
    std::string last = first;
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        view_->stringByEvaluatingJavaScript(change);
        const std::string now = script_->pageStamp();
        EXPECT_NE(now, last);
        // Asked again with no change between, the stamp is the same, so asking does not move it.
        EXPECT_EQ(script_->pageStamp(), now);
        last = now;
    }

    // The same address loaded again is another document, with a stamp of its own.
    ASSERT_TRUE(open("/still"));
    // The new document starts without the script, so it is loaded again before the stamp can be
    // read.
    ASSERT_TRUE(script_->loadJS());
    EXPECT_NE(script_->pageStamp(), first);
}

// Pieces put together give the text one read gives, whatever their length: pairs of surrogates
// (the emoji) and multi-byte characters never break at a piece's end.
TEST_F(JSToolsTest, APageReadInPiecesIsTheWholePage) {
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += "<p>x\xF0\x9F\x8E\xB5y\xC3\xA9z " + std::to_string(i) + "</p>";
    // The emoji takes four bytes in UTF-8 and two units in a JavaScript string, the accented
    // letter two bytes and one unit. The growing number shifts where the cuts fall from one
    // paragraph to the next.
    server_.page("/text", "<html><body>" + body + "</body></html>");
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(open("/text"));
    EXPECT_EQ(script_->readPageText(1000), "");  // no script, no pieces
    ASSERT_TRUE(script_->loadJS());
    const std::string whole = view_->evaluateInAppWorld("document.documentElement.outerHTML");
    // Makes sure the text compared against reaches the last paragraph with its characters intact;
    // two texts cut short alike would otherwise agree.
    ASSERT_NE(whole.find("x\xF0\x9F\x8E\xB5y\xC3\xA9z 199"), std::string::npos);
    // With a length of 1 a surrogate pair cannot fit into a piece, so that case shows the pair is
    // still kept together. The page has about 3,300 units, so 4096 and 1 << 20 each take it in one
    // piece.
    for (int length : {1, 2, 3, 7, 100, 4096, 1 << 20}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(script_->readPageText(length), whole);
    }
}

TEST_F(JSToolsTest, EveryEscapedTextEvaluatesBackToItself) {
    server_.page("/plain", "<html><body></body></html>");
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(open("/plain"));
    // The s suffix keeps the zero byte and what follows it; a plain literal would end at "nul".
    // The row with U+2028 and U+2029 is here because older JavaScript took both as line ends
    // inside a string.
    const std::string rows[] = {
        "",
        "plain",
        "it's",
        "say \"hi\"",
        "back\\slash",
        "a\r\nb",
        "nul\0byte"s,
        "line\xE2\x80\xA8para\xE2\x80\xA9",
        "</script><script>alert(1)</script>",
        "'); alert(1); //",
        "\xC3\xBC\xE2\x9C\x93",
    };
    for (const std::string& row : rows) {
        SCOPED_TRACE(PageScript::jsString(row));
        // Compared inside the page, so the answer's own conversion plays no part.
        const std::string codes =
            view_->evaluateInAppWorld("Array.from(" + PageScript::jsString(row) +
                                      ").map(function (c) { return c.codePointAt(0); }).join(',')");
        // Both sides count whole code points, as Array.from does not split surrogate pairs and
        // toUcs4() joins them. For "it's" each gives 105,116,39,115, and the empty text gives an
        // empty list.
        std::string expected;
        // The length is passed so that the text with a zero byte is not cut there.
        const QString text = QString::fromUtf8(row.data(), static_cast<qsizetype>(row.size()));
        for (const uint code : text.toUcs4()) {
            if (!expected.empty()) expected += ',';
            expected += std::to_string(code);
        }
        EXPECT_EQ(codes, expected);
    }
}

}  // namespace
}  // namespace md::test

namespace md::test {
namespace {

TEST_F(JSToolsTest, TheStartPageComesFromTheApplicationsOwnScheme) {
    // Has to be set up before the start page is requested, as it tells the profile which folder
    // the application's scheme serves from.
    shared_->profile->serveOwnPages(QStringLiteral(MELODRIFT_SOURCE_DIR "/resources"));
    UrlRequest request;
    request.url = build::kStartPageAddress;
    int before = delegate_.ends();
    view_->loadRequest(request);
    ASSERT_TRUE(waitUntil([&] { return delegate_.ends() > before; }));
    EXPECT_EQ(delegate_.count(Kind::Finish), 1);
    EXPECT_EQ(view_->stringByEvaluatingJavaScript("document.title"), "Melodrift");

    // Nothing else of the resources folder is served.
    request.url = std::string(build::kOwnScheme) + "://app/JSTools.js";
    // The count is taken again, because the first load has already ended once. JSTools.js does
    // exist in that folder, since scriptSource() reads it there, so the failure comes from the
    // scheme refusing it and not from a missing file.
    before = delegate_.ends();
    view_->loadRequest(request);
    ASSERT_TRUE(waitUntil([&] { return delegate_.ends() > before; }));
    EXPECT_EQ(delegate_.count(Kind::Fail), 1);
}

}  // namespace
}  // namespace md::test
