/*
 * Checks how calls into the page script are turned into JavaScript text and where they are
 * evaluated. PageScript builds a call string with quoted arguments, the fake view records it, and
 * the tests compare the recorded strings literally. The loading test scripts the view's answers so
 * that the presence check and the injection affect each other.
 */
#include "browser/PageScript.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/FakeWebView.h"

namespace md {
namespace {

using namespace std::string_literals;

// Each text with the literal that must carry it; the real engine evaluates every row back to
// its text (tests/qt).
struct EscaperRow {
    std::string text;
    std::string literal;
};

// The s suffix on the NUL row keeps the bytes after the NUL; a plain literal would end there and
// the row would test just "nul".
const EscaperRow kEscaperRows[] = {
    {"", "''"},
    {"plain", "'plain'"},
    {"it's", "'it\\'s'"},
    {"say \"hi\"", "'say \\\"hi\\\"'"},
    {"back\\slash", "'back\\\\slash'"},
    {"a\r\nb", "'a\\r\\nb'"},
    {"nul\0byte"s, "'nul\\x00byte'"},
    {"line\xE2\x80\xA8para\xE2\x80\xA9", "'line\\u2028para\\u2029'"},
    {"</script><script>alert(1)</script>", "'\\x3C/script>\\x3Cscript>alert(1)\\x3C/script>'"},
    {"'); alert(1); //", "'\\'); alert(1); //'"},
    {"\xC3\xBC\xE2\x9C\x93", "'\xC3\xBC\xE2\x9C\x93'"},
    // A lone lead byte of U+2028 is kept as it is: nothing is dropped.
    {"\xE2\x80", "'\xE2\x80'"},
};

TEST(PageScriptTest, EscaperRows) {
    for (const EscaperRow& row : kEscaperRows) {
        SCOPED_TRACE(row.literal);
        EXPECT_EQ(PageScript::jsString(row.text), row.literal);
    }
}

TEST(PageScriptTest, EveryCallRunsInTheApplicationsWorldWithItsArgumentsQuoted) {
    test::FakeWebView view;
    PageScript script(view, "/* source */");
    script.getFrameInputs("f'); x('", 3);
    script.getFrame(12, 34);
    script.setFileInput("form", "field", "id", "a\"b.mp3", "frame\n");
    script.setFrameHTML("f", "<p>'</p>");
    script.evalJSON("{\"a\":1}");
    const std::vector<std::string> expected = {
        "QM_getFrameInputs('f\\'); x(\\'', '3');",
        "QM_getFrame(12, 34);",
        "setFileInput('form', 'field', 'id', 'a\\\"b.mp3', 'frame\\n');",
        "QM_setFrameHTML('f', '\\x3Cp>\\'\\x3C/p>');",
        "evalJSON('{\\\"a\\\":1}');",
    };
    EXPECT_EQ(view.appWorldScripts(), expected);
    // Equal counts show that none of the five calls was evaluated outside the application's world.
    EXPECT_EQ(view.appWorldScripts().size(), view.evaluatedScripts().size());
}

TEST(PageScriptTest, LoadJSEvaluatesTheSourceOnlyWhenMissing) {
    test::FakeWebView view;
    bool injected = false;
    // Evaluating the source flips injected, so the next presence check answers "yes" and the
    // second loadJS() has nothing to evaluate.
    view.setScriptHandler([&](const std::string& s) -> std::optional<std::string> {
        if (s == "hasInjectedJS();") return injected ? "yes" : "";
        if (s == "/* source */") injected = true;
        return std::nullopt;
    });
    PageScript script(view, "/* source */");
    EXPECT_TRUE(script.loadJS());
    EXPECT_TRUE(script.loadJS());
    int sources = 0;
    for (const auto& s : view.appWorldScripts()) sources += s == "/* source */";
    EXPECT_EQ(sources, 1);

    // With an empty source there is nothing to inject, and loadJS() reports failure.
    test::FakeWebView empty;
    PageScript missing(empty, "");
    EXPECT_FALSE(missing.loadJS());
}

}  // namespace
}  // namespace md
