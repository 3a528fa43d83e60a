/*
 * Checks the two steps an upload's answer goes through: choosing where it is shown, from its type,
 * text and target frame, and turning its bytes into UTF-8 by the charset it names. The tests share
 * no state, so a row can be added or dropped by itself.
 */
#include "upload/UploadAnswer.h"

#include <gtest/gtest.h>

namespace md {
namespace {

using Route = UploadAnswer::Route;

TEST(UploadAnswerTest, RoutesByTypeAndAnHtmlTagNearTheStart) {
    // The tag must lie wholly within the first 500 characters: 494 spaces plus the six of <HTML>
    // end exactly at 500, while 496 plus six end at 502, so that tag is cut off.
    const std::string pad494(494, ' ');
    const std::string pad496(496, ' ');
    // Characters, not bytes: 300 two-byte letters then 196 spaces puts the tag at character 496.
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
    struct Case {
        const char* what;
        std::string type;
        std::string text;
        std::string frame;
        Route route;
    };
    const std::vector<Case> cases = {
        {"html", "text/html", "ok", "", Route::Page},
        {"html any case", "TEXT/HTML", "{}", "", Route::Page},
        {"tag within 500", "text/plain", pad494 + "<HTML>", "", Route::Page},
        {"tag past 500", "text/plain", pad496 + "<html>", "", Route::Data},
        {"tag past 500 characters", "text/plain", wide + std::string(196, ' ') + "<html>", "",
         Route::Data},
        {"json", "application/json", "{\"ok\":true}", "", Route::Data},
        {"empty", "", "", "", Route::Data},
        {"frame", "text/html", "<p>", "f", Route::Frame},
        {"json for a frame", "application/json", "{}", "f", Route::Data},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadAnswer::route(c.type, c.text, c.frame), c.route) << c.what;
}

TEST(UploadAnswerTest, ReadsTheCharsetTheAnswerNames) {
    EXPECT_EQ(UploadAnswer::toUtf8("caf\xe9", "iso-8859-1"), "caf\xC3\xA9");
    EXPECT_EQ(UploadAnswer::toUtf8("caf\xC3\xA9", "UTF-8"), "caf\xC3\xA9");
    EXPECT_EQ(UploadAnswer::toUtf8("caf\xC3\xA9", ""), "caf\xC3\xA9");
    // A byte that is not valid UTF-8 becomes U+FFFD, three bytes long, and its neighbours are
    // kept.
    EXPECT_EQ(UploadAnswer::toUtf8("a\xffz", "utf-8"), "a\xEF\xBF\xBDz");
    // An unknown charset name does not fail the call.
    EXPECT_EQ(UploadAnswer::toUtf8("x", "no-such-charset"), "x");
    EXPECT_EQ(UploadAnswer::toUtf8("\x82\xa0", "shift_jis"), "\xE3\x81\x82");
    // Line breaks stay: they matter in <pre>, text areas and scripts.
    EXPECT_EQ(UploadAnswer::toUtf8("a\r\nb\n", "windows-1252"), "a\r\nb\n");
}

}  // namespace
}  // namespace md
