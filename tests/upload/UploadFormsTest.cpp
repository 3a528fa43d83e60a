/*
 * Checks how a page's forms with file fields are found, remembered, matched to a submission and
 * rebuilt with the chosen files. A scan asks the page script about the forms and keeps one Upload
 * record for each that has file fields; a later scan finds the same record again, so a choice of
 * files lasts. When the page submits, the matching record is chosen by address, site and first
 * part, and it then makes a new request whose body holds the page's fields and the files. The
 * scans run against a scripted page, the later steps on records built by hand.
 */
#include "upload/UploadForms.h"

#include <gtest/gtest.h>

#include <map>

#include "base/BuildSettings.h"
#include "browser/PageScript.h"
#include "platform/WebView.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

TEST(UploadFormsTest, ReadsScriptLists) {
    struct Case {
        const char* list;
        Items items;
    };
    // White space around names and values is trimmed, and escapes such as %20 stay as they are. A
    // value ends at a second equals sign, so a=1=x gives 1; an entry without an equals sign gets
    // an empty value. Entries without a name are dropped, and the last of two equal names wins:
    // a=1&a=2 gives 2.
    const std::vector<Case> cases = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}}, {" a = 1 \n& b\t=\r\n2", {{"a", "1"}, {"b", "2"}}},
        {"a=1=x&b", {{"a", "1"}, {"b", ""}}},  {"=1&&a=1&a=2", {{"a", "2"}}},
        {"q=%20x", {{"q", "%20x"}}},           {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Upload::readList(c.list), c.items) << c.list;
}

// A page with forms, answered through the page script's calls.
struct ScriptedPage {
    test::FakeWebView view;
    // Built on view, which therefore has to stay declared first.
    PageScript script{view, "/* page script */"};
    std::map<std::string, std::string> answers;

    ScriptedPage() {
        // Answers are looked up by the exact text of the call, and a call without an entry gets no
        // result. The handler captures this, so a page must not be copied or moved once built.
        view.setScriptHandler([this](const std::string& s) -> std::optional<std::string> {
            if (s == "hasInjectedJS();") return "yes";
            auto it = answers.find(s);
            if (it == answers.end()) return std::nullopt;
            return it->second;
        });
    }
    void form(int index, const std::string& inputs, const std::string& files,
              const std::string& action, const std::string& name, const std::string& id = "",
              const std::string& method = "post") {
        // For index 1 the first key reads QM_getInputs('1'); with the index as a quoted string. A
        // difference of one character would leave the call without an answer.
        const std::string n = "('" + std::to_string(index) + "');";
        answers["QM_getInputs" + n] = inputs;
        answers["QM_getFiles" + n] = files;
        answers["QM_getFormURL" + n] = action;
        answers["QM_getFormName" + n] = name;
        answers["QM_getFormID" + n] = id;
        answers["QM_getFormMethod" + n] = method;
    }
};

TEST(UploadFormsTest, ScansTheFormsWithFileFieldsSortedByName) {
    ScriptedPage page;
    page.answers["QM_getFormCount();"] = "4";
    page.form(0, "q=1", "", "http://a.com/search", "search");
    page.form(1, "t=x", "photos=[multiple]&doc=", "http://a.com/up", "Zed");
    page.form(2, "", "f=", "http://a.com/other", "alpha");
    page.form(3, "", "g=", "http://a.com/nameless", "");
    UploadForms forms;
    ASSERT_TRUE(forms.scanForForms(page.script, std::nullopt, "c=1", "http://a.com/", &page.view));
    // The search form has no file field, so three of the four are kept. The order ignores case: by
    // plain byte order Zed would come before alpha.
    ASSERT_EQ(forms.forms.size(), 3u);
    EXPECT_EQ(forms.forms[0]->formName, "");
    EXPECT_EQ(forms.forms[1]->formName, "alpha");
    const Upload& zed = *forms.forms[2];
    EXPECT_EQ(zed.formName, "Zed");
    EXPECT_EQ(zed.formMethod, "POST");
    EXPECT_EQ(zed.formIndex, 1);
    EXPECT_EQ(zed.cookie, "c=1");
    EXPECT_EQ(zed.referer, "http://a.com/");
    EXPECT_EQ(zed.parametersDictionary, (Items{{"t", "x"}}));
    ASSERT_EQ(zed.filesDictionary.size(), 2u);
    EXPECT_EQ(zed.filesDictionary[0].name, "photos");
    // A field without a choice holds one empty path. The page's [multiple] mark sets the flag
    // checked below and is not kept as a path.
    EXPECT_EQ(zed.filesDictionary[0].paths, std::vector<std::string>{""});
    EXPECT_EQ(zed.filesDictionary[1].name, "doc");
    EXPECT_TRUE(zed.isMultiple("photos"));
    EXPECT_FALSE(zed.isMultiple("doc"));

    // Scanned again: the same forms keep their records (and any choice in them), except the one
    // without a name or id, which never matches.
    forms.forms[2]->setFiles("doc", {"/docs/a.pdf"});
    ASSERT_TRUE(forms.scanForForms(page.script, std::nullopt, "c=1", "http://a.com/", &page.view));
    // The three records and a second one for the nameless form make four. The two empty names sort
    // first, which moves Zed from index 2 to 3.
    ASSERT_EQ(forms.forms.size(), 4u);
    EXPECT_EQ(forms.forms[3]->files("doc")->front(), "/docs/a.pdf");
}

TEST(UploadFormsTest, SiteRulesOfFileFieldsAndPreviewActions) {
    ScriptedPage page;
    page.answers["QM_getFrameFormCount('fr');"] = "2";
    const std::string n0 = "('fr', '0');";
    const std::string n1 = "('fr', '1');";
    page.answers["QM_getFrameFiles" + n0] = "one=&two=[multiple]";
    page.answers["QM_getFrameFormURL" + n0] =
        std::string("https://www.") + build::kFileFieldSiteDomain + "/u";
    page.answers["QM_getFrameFormName" + n0] = "a";
    page.answers["QM_getFrameFiles" + n1] = "img=";
    page.answers["QM_getFrameFormURL" + n1] = std::string("http://") + build::kPinPreviewSiteDomain;
    page.answers["QM_getFrameFormName" + n1] = "b";
    page.answers["QM_getFrameURL('fr');"] = "http://frame/doc";
    UploadForms forms;
    ASSERT_TRUE(forms.scanForForms(page.script, "fr", std::nullopt, "http://page/", &page.view));
    ASSERT_EQ(forms.forms.size(), 2u);
    ASSERT_EQ(forms.forms[0]->filesDictionary.size(), 1u);
    EXPECT_EQ(forms.forms[0]->filesDictionary[0].name, "file");
    // For a form in a frame the referer is the frame's own address, not the page address passed to
    // the scan.
    EXPECT_EQ(forms.forms[0]->referer, "http://frame/doc");
    EXPECT_EQ(forms.forms[0]->frameName, "fr");
    // The action read from the page is replaced by the fixed endpoint for this site.
    EXPECT_EQ(forms.forms[1]->formURL, build::kPinPreviewEndpoint);
}

// Name and id are optional so that an absent one can be told from an empty one. The matching tests
// do not need the file to exist.
std::shared_ptr<Upload> makeForm(std::optional<std::string> action, std::optional<std::string> name,
                                 std::optional<std::string> id = std::nullopt) {
    auto form = std::make_shared<Upload>();
    form->formURL = std::move(action);
    form->formName = std::move(name);
    form->formID = std::move(id);
    form->hasFileUploadForm = true;
    form->setFiles("f", {"/d/a.bin"});
    return form;
}

TEST(UploadFormsTest, RecognisesTheSameForm) {
    struct Case {
        const char* what;
        std::shared_ptr<Upload> existing;
        std::shared_ptr<Upload> candidate;
        bool same;
    };
    // Actions, names and ids are compared without regard to case. The rule for a missing action is
    // one-sided: a kept form without one matches a candidate that has one, but not the reverse.
    // Empty or absent names do not count as equal.
    const std::vector<Case> cases = {
        {"same action and name", makeForm("http://a/UP", "n"), makeForm("http://a/up", "N"), true},
        {"same id", makeForm("http://a/up", "", "i"), makeForm("http://a/up", "x", "I"), true},
        {"existing has no action", makeForm("", "n"), makeForm("http://a/b", "n"), true},
        {"other action", makeForm("http://a/up", "n"), makeForm("http://a/other", "n"), false},
        {"candidate has no action", makeForm("http://a/up", "n"), makeForm("", "n"), false},
        {"neither named", makeForm("http://a/up", ""), makeForm("http://a/up", ""), false},
        {"names absent", makeForm("", std::nullopt), makeForm("", std::nullopt), false},
    };
    for (const Case& c : cases) {
        UploadForms forms;
        forms.forms.push_back(c.existing);
        // Pointers are compared, so a match means that the kept record itself came back.
        EXPECT_EQ(forms.getForm(*c.candidate) == c.existing, c.same) << c.what;
    }
}

WebRequest submission(const std::string& url, const std::string& firstPart,
                      const std::string& method = "POST",
                      const std::string& type = "multipart/form-data; boundary=B") {
    WebRequest request;
    request.url = url;
    request.method = method;
    request.mainDocumentUrl = "http://www.site.com/page";
    if (!type.empty()) request.headers.set("Content-Type", type);
    request.body =
        "--B\r\nContent-Disposition: form-data; name=\"" + firstPart + "\"\r\n\r\nv\r\n--B--\r\n";
    return request;
}

// Which form's files go with a submission: the action, one-form and first-part rules, each only
// for a request to the form's own site.
TEST(UploadFormsTest, TakesOverOnlySubmissionsToTheFormsOwnSite) {
    auto byAction = makeForm("http://www.site.com/upload", "a");
    auto byPart = makeForm("http://www.site.com/other", "b");
    byPart->setParameter("title", "x");
    auto noAction = makeForm("", "c");
    noAction->referer = "http://elsewhere.org/";  // a main-document form's referer is no site
    auto frameForm = makeForm("", "d");
    frameForm->frameName = "fr";
    frameForm->referer = "http://frames.net/doc";
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<Upload>> forms;
        WebRequest request;
        std::shared_ptr<Upload> chosen;
    };
    const std::vector<Case> cases = {
        {"action", {byPart, byAction}, submission("http://WWW.site.com/Upload", "z"), byAction},
        {"first part", {byAction, byPart}, submission("http://cdn.site.com/x", "title"), byPart},
        {"one form", {byAction}, submission("http://api.site.com/x", "z"), byAction},
        {"one form, another site", {byAction}, submission("http://evil.org/x", "z"), nullptr},
        {"first part, another site",
         {byAction, byPart},
         submission("http://evil.org/", "title"),
         nullptr},
        {"no action: the page's site", {noAction}, submission("http://x.site.com/", "z"), noAction},
        {"no action, another site", {noAction}, submission("http://evil.org/", "z"), nullptr},
        {"no action in a frame: the frame's site",
         {frameForm},
         submission("http://frames.net/post", "z"),
         frameForm},
        {"no action in a frame, the page's site",
         {frameForm},
         submission("http://www.site.com/post", "z"),
         nullptr},
        {"nothing matches", {byAction, byPart}, submission("http://www.site.com/x", "z"), nullptr},
    };
    for (const Case& c : cases) {
        UploadForms forms;
        forms.forms = c.forms;
        EXPECT_EQ(forms.handleLoad(c.request), c.chosen) << c.what;
    }
    // A form without file fields is never chosen.
    UploadForms forms;
    auto empty = makeForm("http://www.site.com/upload", "a");
    // The action still matches exactly and hasFileUploadForm stays set, so the empty file list
    // alone must rule the form out.
    empty->filesDictionary.clear();
    forms.forms = {empty};
    EXPECT_EQ(forms.handleLoad(submission("http://www.site.com/upload", "z")), nullptr);
}

TEST(UploadFormsTest, OnlyMultipartPostsAreRebuilt) {
    test::TempDir dir;
    auto form = makeForm("http://a.com/up", "n");
    form->setFiles("f", {dir.write("clip.m4a", "abc")});
    struct Case {
        const char* what;
        WebRequest request;
        bool rebuilt;
    };
    const std::vector<Case> cases = {
        {"multipart post", submission("http://a.com/up", "t"), true},
        {"lower-case post", submission("http://a.com/up", "t", "post"), true},
        {"get", submission("http://a.com/up", "t", "GET"), false},
        {"no boundary", submission("http://a.com/up", "t", "POST", "multipart/form-data"), false},
        {"urlencoded",
         submission("http://a.com/up", "t", "POST", "application/x-www-form-urlencoded"), false},
        {"no type", submission("http://a.com/up", "t", "POST", ""), false},
    };
    for (const Case& c : cases) {
        // No value means that the submission is not a multipart post with a boundary and is not
        // rebuilt. One form serves the whole table, so a rebuild must not use up its chosen files.
        auto rebuilt = form->uploadDocument(c.request);
        EXPECT_EQ(rebuilt.has_value(), c.rebuilt) << c.what;
        if (!rebuilt) continue;
        ASSERT_TRUE(rebuilt->request) << c.what;
        const UrlRequest& sent = *rebuilt->request;
        EXPECT_TRUE(sent.body.empty());
        ASSERT_TRUE(sent.bodyStream);
        std::string body;
        ASSERT_TRUE(sent.bodyStream->readAll(body));
        // The body now comes from the stream, so the length has to be the stream's; the page's own
        // body was shorter by the file part.
        EXPECT_EQ(sent.headers.get("Content-Length"), std::to_string(body.size()));
        EXPECT_EQ(sent.headers.get("Content-Type"), "multipart/form-data; boundary=B");
        // The page's part stays first, the file's part follows under the same boundary B, and the
        // closing delimiter moves behind both. A receiver would stop at a closing delimiter left
        // in its old place and miss the file.
        EXPECT_EQ(body,
                  "--B\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n"
                  "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"clip.m4a\"\r\n"
                  "Content-Type: application/octet-stream\r\n\r\nabc\r\n--B--\r\n\r\n");
    }
    // A chosen file gone before the submission: nothing is built, the file is named.
    form->setFiles("f", {dir / "gone.bin"});
    // This is a third outcome, a value without a request: it lets a caller tell a file that could
    // not be read from a submission that is not to be rebuilt.
    auto rebuilt = form->uploadDocument(submission("http://a.com/up", "t"));
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->request);
    EXPECT_EQ(rebuilt->unreadablePath, dir / "gone.bin");
}

}  // namespace
}  // namespace md
