/*
 * Drives uploads from the page's file field to the shown answer, with a real loader and a loopback
 * HTTP server but a fake web view, host and user interface. A test opens a page, activates its
 * file field, picks a file and submits the form. The bridge then takes the submission over, sends
 * it with the file added and hands the answer to the view, or shows a message. The field has to be
 * activated before a file is picked. Work is queued on one virtual run loop, so results appear
 * once a test runs it.
 */
#include "upload/UploadBridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "browser/PageScript.h"
#include "browser/TabHost.h"
#include "browser/TapAndHold.h"
#include "browser/WebViewController.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/Url.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempPaths.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

using test::FakeWebView;

class Host final : public TabHost {
  public:
    void askToDownload(const std::optional<std::string>&, const std::optional<std::string>&,
                       const std::optional<std::string>&, bool) override {}
    void networkBusy(bool busy) override {
        // An unbalanced call shows as a nonzero total. everBusy stays set once a send has begun,
        // which a count back at 0 cannot tell.
        busyCount += busy ? 1 : -1;
        everBusy = everBusy || busy;
    }
    void adjustControls() override {}
    void updateStatusView() override { ++statusUpdates; }
    bool isShowingFiles() const override { return false; }
    void showDownloads() override {}
    bool isPresentingModal() const override { return false; }
    double controlsHeight() const override { return 44; }
    bool isControlsBarHidden() const override { return false; }
    void showControlsBarAt(double) override {}
    void showControlsBarAnimated() override {}
    void hideControlsBarAnimated() override {}

    int busyCount = 0;
    bool everBusy = false;
    int statusUpdates = 0;
};

// What the server saw of one submission.
struct Received {
    std::string contentType;
    std::string contentLength;
    std::multimap<std::string, httplib::MultipartFormData> parts;
};

// Members are built in declaration order and destroyed in reverse, and the order matters: dir
// comes before paths, the loop, cookies and trust before the loader, and the loader and tab before
// the bridge that is given them. The bridge therefore goes first.
class UploadBridgeTest : public ::testing::Test {
  protected:
    UploadBridgeTest()
        : paths(dir.path()),
          cookies(loop),
          loader(loop, cookies, trust),
          tab(
              1, [this] { return makeView(); }, host,
              WebViewController::Services{settings, loop, ui, cookies, paths, center, trust}),
          bridge(tab, UploadBridge::Services{loader, loop, ui, paths, loop, host}) {
        tab.setFormBridge(&bridge);
        auto& s = server.server();
        s.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The server answers on its own thread, so the list is filled under the lock.
                std::lock_guard lock(mutex);
                received.push_back({req.get_header_value("Content-Type"),
                                    req.get_header_value("Content-Length"), req.files});
            }
            res.set_header("Set-Cookie", "after=1; Path=/");
            // The query picks the answer's type: ?type=application/json gives JSON, and no query
            // gives text/html.
            const std::string type = req.has_param("type") ? req.get_param_value("type") : "";
            res.set_content(answer, type.empty() ? "text/html" : type.c_str());
        });
        EXPECT_TRUE(server.start());
    }

    std::unique_ptr<WebView> makeView() {
        auto made = std::make_unique<FakeWebView>();
        // Script results are posted to the loop and not given back inside the call, so a chain of
        // evaluations needs several rounds of the loop.
        made->setAnswerPoster([this](std::function<void()> a) { loop.post(std::move(a)); });
        made->setScriptHandler([](const std::string& script) -> std::optional<std::string> {
            if (script == "hasInjectedJS();") return "yes";
            return std::nullopt;
        });
        // Ownership goes to the caller; the raw pointer lets the tests inspect the latest view
        // made.
        view = made.get();
        return made;
    }

    void openPage() {
        // viewDidLoad runs once per test, however many pages the test opens.
        if (!loaded) tab.viewDidLoad();
        loaded = true;
        ASSERT_TRUE(view->open(server.url("/page")));
    }

    // The page's file field activated: the file picker opens for it.
    void activateField(const std::string& field, const std::string& frame = "") {
        // Values are escaped so that characters in a field name, frame id or action address cannot
        // be read as part of this query.
        const std::string address = "pagelift:/pagelift?id=&name=" + Url::escape(field) +
                                    "&form=&formName=up&frameId=" + Url::escape(frame) +
                                    "&action=" + Url::escape(server.url("/upload"));
        tab.handleCallback(address);
    }

    // The file picker's row for a documents file.
    void pickFile(const std::string& name) {
        // Stops at the first row with that title, since a selection can close the picker. A
        // missing row is recorded as a failure but does not end the test.
        for (const auto& row : bridge.filePicker().rows()) {
            if (row.title == name) {
                bridge.filePicker().selectRow(row);
                return;
            }
        }
        ADD_FAILURE() << "no row " << name;
    }

    // The page submits its form (a text field t=v, the file field left empty by the page).
    bool submit(const std::string& query = "") {
        return submitTo(server.url("/upload" + query),
                        "--PAGE\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n"
                        "--PAGE--\r\n");
    }
    // True when the bridge took the submission over (the view was told not to load it).
    bool submitTo(const std::string& url, const std::string& body) {
        WebRequest request;
        request.url = url;
        request.method = "POST";
        request.mainDocumentUrl = server.url("/page");
        // The bodies that tests pass must use this same boundary, PAGE, which the rebuilt form
        // keeps.
        request.headers.set("Content-Type", "multipart/form-data; boundary=PAGE");
        request.body = body;
        // Cleared for each submission, or settled() could be satisfied by the busy state of an
        // earlier one.
        host.everBusy = false;
        return !view->startLoad(request, NavigationType::FormSubmitted);
    }

    bool settled() {
        loop.runPending();
        // No progress and a count of 0 also hold before sending starts, so everBusy is needed to
        // tell finished from not yet begun.
        return !bridge.progress() && host.busyCount == 0 && host.everBusy;
    }
    void waitForAnswer() {
        ASSERT_TRUE(loop.waitUntil([this] { return settled(); }, 20));
        // The page's answers to the later evaluations.
        loop.runPending();
        loop.runPending();
        loop.runPending();
    }

    test::TempDir dir;
    test::TempPaths paths;
    test::VirtualRunLoop loop;
    test::RecordingUI ui;
    JsonSettingsStore settings;
    CookieStore cookies;
    HostTrust trust;
    TapAndHoldCenter center;
    Host host;
    std::mutex mutex;
    std::vector<Received> received;
    std::string answer = "<p>done</p>";
    // After what its handlers touch, so that it stops before they go: a request still being
    // answered when a test ends never writes into a destroyed list.
    test::LoopbackServer server;
    CurlUrlLoader loader;
    // Declared ahead of tab, so that nullptr is set before the tab can ask for a view; the other
    // way round it could wipe the pointer that makeView() stored.
    FakeWebView* view = nullptr;
    bool loaded = false;
    WebViewController tab;
    UploadBridge bridge;
};

TEST_F(UploadBridgeTest, AChosenFileIsSentWithThePagesFieldsAndTheAnswerReplacesThePage) {
    std::string bytes;
    // 40 runs of the 256 byte values make 10240 bytes, zeros and line breaks included. The nine
    // bytes added below hold --PAG, one letter short of the delimiter --PAGE, so a match on a mere
    // prefix would cut the file short.
    for (int i = 0; i < 256 * 40; ++i) bytes.push_back(static_cast<char>(i));
    bytes += "\r\n--PAG\r\n";
    dir.write("Documents/clip.bin", bytes);
    openPage();
    activateField("f");
    ASSERT_TRUE(bridge.pickerStack().presented());
    EXPECT_EQ(bridge.pickerStack().top(), PickerStack::Screen::FilePicker);
    pickFile("clip.bin");
    EXPECT_FALSE(bridge.pickerStack().presented());
    loop.runPending();
    // The page's field shows the name, through the one escaper.
    EXPECT_EQ(view->appWorldScripts().back(),
              PageScript::setFileInputCall("up", "f", "", "clip.bin", ""));

    ASSERT_TRUE(submit());
    EXPECT_EQ(bridge.uploadForms(), nullptr);
    waitForAnswer();
    ASSERT_EQ(received.size(), 1u);
    const Received& got = received.front();
    EXPECT_EQ(got.contentType, "multipart/form-data; boundary=PAGE");
    ASSERT_EQ(got.parts.count("t"), 1u);
    EXPECT_EQ(got.parts.find("t")->second.content, "v");
    ASSERT_EQ(got.parts.count("f"), 1u);
    EXPECT_EQ(got.parts.find("f")->second.filename, "clip.bin");
    // Compared inside EXPECT_TRUE so that a mismatch does not print the 10249 bytes.
    EXPECT_TRUE(got.parts.find("f")->second.content == bytes);
    ASSERT_FALSE(view->loads().empty());
    const FakeWebView::Load& load = view->loads().back();
    EXPECT_EQ(load.kind, FakeWebView::Load::Kind::Data);
    EXPECT_EQ(load.content, answer);
    EXPECT_EQ(load.mimeType, "text/html");
    EXPECT_EQ(load.textEncodingName, "utf-8");
    // Relative links in the answer resolve against this address, as they would had the view loaded
    // it.
    EXPECT_EQ(load.baseUrl, server.url("/upload"));
    EXPECT_EQ(host.busyCount, 0);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(UploadBridgeTest, EachAnswerGoesBackItsOwnWay) {
    const std::string big = "<html>" + std::string(3 * 1024 * 1024, 'x') + "</html>";
    // Holds a quote, a backslash, line breaks and U+2028, which a script string needs escaped. The
    // expected call is built by the same PageScript function, so the check is that the bridge
    // passes the text on unaltered.
    const std::string json = "{\"a\":\"it's\\n\"}\r\nline2\u2028";
    struct Case {
        const char* what;
        std::string query;
        std::string body;
        std::string frame;
        FakeWebView::Load::Kind load;  // Data: the page replaced; Request: the address loaded
        std::vector<std::string> scripts;
        bool reloads;
    };
    const std::vector<Case> cases = {
        {"html", "", "<p>hi</p>", "", FakeWebView::Load::Kind::Data, {}, false},
        {"3 MB html", "", big, "", FakeWebView::Load::Kind::Data, {}, false},
        {"plain text with a tag",
         "?type=text/plain",
         "<HTML>x",
         "",
         FakeWebView::Load::Kind::Data,
         {},
         false},
        {"json",
         "?type=application/json",
         json,
         "",
         FakeWebView::Load::Kind::Request,
         {PageScript::evalJSONCall(json)},
         true},
        {"empty html", "", "", "", FakeWebView::Load::Kind::Request, {}, false},
        {"frame",
         "",
         "<p>frame</p>",
         "x');window.pwned=1;//",
         FakeWebView::Load::Kind::Request,
         {PageScript::setFrameHTMLCall("x');window.pwned=1;//", "<p>frame</p>"),
          PageScript::readSource(paths), PageScript::changeFileInputCall()},
         false},
    };
    dir.write("Documents/a.bin", "A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer = c.body;
        openPage();
        // The view keeps its records through the whole table, so a case is judged by what it adds
        // to these counts.
        const std::size_t loadsBefore = view->loads().size();
        const std::size_t scriptsBefore = view->appWorldScripts().size();
        const int reloadsBefore = view->reloadCount();
        activateField("f", c.frame);
        pickFile("a.bin");
        ASSERT_TRUE(submit(c.query));
        waitForAnswer();
        EXPECT_EQ(view->reloadCount() - reloadsBefore, c.reloads ? 1 : 0);
        // The first new script puts the file's name in the page's field after the pick, so it is
        // skipped; the rest come from the answer.
        std::vector<std::string> scripts(view->appWorldScripts().begin() + scriptsBefore + 1,
                                         view->appWorldScripts().end());
        EXPECT_EQ(scripts, c.scripts);
        // Data means one new load with the answer as its content. With Request, an empty answer
        // leads to a load of the form's address, while JSON and a frame's answer add no load, as
        // scripts deliver them.
        if (c.load == FakeWebView::Load::Kind::Data) {
            ASSERT_EQ(view->loads().size(), loadsBefore + 1);
            EXPECT_TRUE(view->loads().back().content == c.body);
        } else if (c.body.empty()) {
            ASSERT_EQ(view->loads().size(), loadsBefore + 1);
            EXPECT_EQ(view->loads().back().request.url, server.url("/upload"));
        } else {
            EXPECT_EQ(view->loads().size(), loadsBefore);
        }
        EXPECT_EQ(host.busyCount, 0);
    }
    // The answer's cookies are in the store the tab's loads use.
    EXPECT_EQ(cookies.cookieHeaderFor(server.url("/")), "after=1");
}

TEST_F(UploadBridgeTest, AnAnswerInAnotherCharsetIsShownInIt) {
    server.server().Post("/latin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>caf\xe9</p>", "text/html; charset=ISO-8859-1");
    });
    dir.write("Documents/a.bin", "A");
    openPage();
    activateField("f");
    pickFile("a.bin");
    // The field's action is still /upload, yet the submission to /latin on the same server is
    // taken over too. The single byte E9 must come out as C3 A9.
    ASSERT_TRUE(submitTo(server.url("/latin"), "--PAGE--\r\n"));
    waitForAnswer();
    EXPECT_EQ(view->loads().back().content, "<p>caf\xC3\xA9</p>");
}

TEST_F(UploadBridgeTest, FailuresAreShownAndNothingUnreadableIsSent) {
    dir.write("Documents/gone.bin", "G");
    openPage();
    activateField("f");
    pickFile("gone.bin");
    std::filesystem::remove(paths.documents() + "/gone.bin");
    // The submission is taken over although the file is gone, so the page does not send its form
    // without it. Busy never rises here, so the loop is run directly: waitForAnswer() would wait
    // for everBusy in vain.
    ASSERT_TRUE(submit());
    loop.runPending();
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Upload");
    EXPECT_EQ(ui.last().message, "The file \"gone.bin\" could not be read, so nothing was sent.");
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(host.everBusy);
    EXPECT_EQ(host.busyCount, 0);

    // A server that is not there.
    dir.write("Documents/a.bin", "A");
    activateField("f");
    pickFile("a.bin");
    // Nothing is expected to listen on port 1, so the connection fails after the send has begun.
    // That sets everBusy, and waitForAnswer() can be used.
    ASSERT_TRUE(submitTo("http://127.0.0.1:1/upload", "--PAGE--\r\n"));
    waitForAnswer();
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.last().title, "Upload");
    EXPECT_EQ(ui.last().message, UrlError::describe(UrlError::kCannotConnectToHost, "127.0.0.1"));
    EXPECT_EQ(host.busyCount, 0);
}

TEST_F(UploadBridgeTest, AnAnswerTooLargeToHoldFailsTheUpload) {
    UploadBridge::Services small{loader, loop, ui, paths, loop, host};
    // The answer has 5000 bytes against this limit of 4096, so the upload ends with a message and
    // the view keeps its page.
    small.maxAnswerBytes = 4096;
    UploadBridge limited(tab, small);
    tab.setFormBridge(&limited);
    dir.write("Documents/a.bin", "A");
    answer = std::string(5000, 'x');
    openPage();
    activateField("f");
    // pickFile() looks in the fixture's bridge, but the field was activated for limited, so the
    // row is found here.
    for (const auto& row : limited.filePicker().rows())
        if (row.title == "a.bin") limited.filePicker().selectRow(row);
    const size_t loads = view->loads().size();
    host.everBusy = false;
    ASSERT_TRUE(submit());
    // settled() would ask the fixture's bridge, which is idle, so this wait asks limited for its
    // progress.
    ASSERT_TRUE(loop.waitUntil(
        [&] {
            loop.runPending();
            return !limited.progress() && host.busyCount == 0;
        },
        20));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Upload");
    EXPECT_EQ(ui.last().message, "The server's answer is too large to show.");
    EXPECT_EQ(view->loads().size(), loads);
    // The tab was given a plain pointer to limited, which is destroyed before the tab, so the
    // fixture's bridge is put back first.
    tab.setFormBridge(&bridge);
    loop.runPending();
}

TEST_F(UploadBridgeTest, ABridgeThatGoesWhileSendingReleasesTheBusyCount) {
    dir.write("Documents/a.bin", "A");
    {
        UploadBridge other(tab, UploadBridge::Services{loader, loop, ui, paths, loop, host});
        tab.setFormBridge(&other);
        openPage();
        activateField("f");
        for (const auto& row : other.filePicker().rows())
            if (row.title == "a.bin") other.filePicker().selectRow(row);
        ASSERT_TRUE(submit());
        // Sending begins within submit(): the count is 1 before the loop has run.
        EXPECT_EQ(host.busyCount, 1);
        tab.setFormBridge(&bridge);
    }
    // The loop has not run in between, so no answer can have brought the count down; letting go of
    // the bridge did.
    EXPECT_EQ(host.busyCount, 0);
    // Tasks still queued run now, with the bridge gone, and must not reach into it.
    loop.runPending();
}

}  // namespace
}  // namespace md
