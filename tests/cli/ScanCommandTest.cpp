/*
 * Runs `melodrift scan` on saved HTML pages and checks the list it prints: one line per link, with
 * the address, a tab and the referer. The page is read from disk, `--base` supplies the address it
 * came from, and a saved setting decides whether images are listed.
 */
#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::runProgram;
using test::TempDir;

TEST(ScanCommandTest, ListsLinksOfASavedPageInDiscoveryOrder) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    std::string page = home.write("page.html",
                                  "<html><a href=\"b.mp3\"><a href=\"p.png\">"
                                  "<a href=\"/a.mp4\"><a href=\"b.mp3\"></html>");

    // b.mp3 is resolved against the folder /d/ and /a.mp4 against the host. The second b.mp3 is
    // dropped as a duplicate, and p.png is left out until images are switched on below.
    auto based = runProgram("melodrift", {"scan", "--base", "http://h/d/p.html", page}, env);
    EXPECT_EQ(based.status, 0);
    EXPECT_EQ(based.out,
              "http://h/d/b.mp3\thttp://h/d/p.html\n"
              "http://h/a.mp4\thttp://h/d/p.html\n");

    // Without an address relative links stay as written, and the referer is empty.
    auto bare = runProgram("melodrift", {"scan", page}, env);
    EXPECT_EQ(bare.out, "b.mp3\t\n/a.mp4\t\n");

    // "scan for images" comes from the user's settings.
    runProgram("melodrift", {"settings", "set", "scan for images", "true"}, env);
    EXPECT_EQ(runProgram("melodrift", {"scan", "--base=http://h/", page}, env).out,
              "http://h/b.mp3\thttp://h/\nhttp://h/p.png\thttp://h/\nhttp://h/a.mp4\thttp://h/\n");
}

TEST(ScanCommandTest, NothingFoundAndBadArguments) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    auto empty = runProgram("melodrift", {"scan", home.write("e.html", "<html>no links</html>")},
                            env);
    // A page without links is a success with empty output; a missing file gives 1 and bad
    // arguments give 2.
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(runProgram("melodrift", {"scan", home / "missing.html"}, env).status, 1);
    EXPECT_EQ(runProgram("melodrift", {"scan"}, env).status, 2);
    EXPECT_EQ(runProgram("melodrift", {"scan", "--base"}, env).status, 2);
    EXPECT_EQ(runProgram("melodrift", {"scan", "--frob", "x"}, env).status, 2);
}

}  // namespace
}  // namespace md
