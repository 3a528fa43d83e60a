/*
 * Runs the melodrift program's scan command as a separate process and checks its output, error
 * text and exit status. Each test gives the program its own temporary home, so settings stored by
 * one run are seen by later runs of the same test and by no other test. Pages come from files
 * written there or from a small local HTTP server.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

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

    auto based = runProgram("melodrift", {"scan", "--base", "http://h/d/p.html", page}, env);
    EXPECT_EQ(based.status, 0);
    // Each line is the link, a tab and the referer. The picture p.png is not media, and the second
    // b.mp3 resolves to a link already listed, so two lines remain of four anchors.
    EXPECT_EQ(based.out,
              "http://h/d/b.mp3\thttp://h/d/p.html\n"
              "http://h/a.mp4\thttp://h/d/p.html\n");

    // Without an address relative links stay as written, and the referer is empty.
    auto bare = runProgram("melodrift", {"scan", page}, env);
    EXPECT_EQ(bare.out, "b.mp3\t\n/a.mp4\t\n");

    // "scan for images" comes from the user's settings.
    runProgram("melodrift", {"settings", "set", "scan for images", "true"}, env);
    // Once images count, p.png takes its place in page order between the two media links. This run
    // also uses the --base=value spelling.
    EXPECT_EQ(runProgram("melodrift", {"scan", "--base=http://h/", page}, env).out,
              "http://h/b.mp3\thttp://h/\nhttp://h/p.png\thttp://h/\nhttp://h/a.mp4\thttp://h/\n");
}

// Large enough that the command grows its memory ahead for the links it expects.
TEST(ScanCommandTest, AListingOfManyLinksListsEachOnce) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    constexpr int kLinks = 40'000;
    std::string page = "<html>\n";
    std::string expected;
    for (int i = 0; i < kLinks; ++i) {
        std::string name = "item-" + std::to_string(i) + (i % 2 ? ".mp3" : ".mp4");
        // A line is about 510 bytes, so 40,000 of them make about 20 million bytes, past the 16
        // MiB that the assertion below demands.
        page += "<p><a href=\"" + name + "\">" + name + "</a> " + std::string(460, 'x') + "</p>\n";
        expected += "http://h/d/" + name + "\thttp://h/d/p.html\n";
    }
    // 7 is odd, so item-7.mp3 is already in the list; this late repeat must add no line.
    page += "<a href=\"item-7.mp3\"></html>\n";
    ASSERT_GT(page.size(), std::size_t{16} << 20);
    auto result = runProgram(
        "melodrift", {"scan", "--base", "http://h/d/p.html", home.write("page.html", page)}, env);
    EXPECT_EQ(result.status, 0) << result.err;
    // A plain truth check keeps a failure from printing both multi-megabyte texts; the sizes are
    // reported instead.
    EXPECT_TRUE(result.out == expected)
        << result.out.size() << " bytes against " << expected.size();
}

TEST(ScanCommandTest, NothingFoundAndBadArguments) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    auto empty =
        runProgram("melodrift", {"scan", home.write("e.html", "<html>no links</html>")}, env);
    // An empty result is a success. Status 1 means the page could not be read and 2 means the
    // arguments were wrong: no page, --base without a value, or an unknown option.
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(runProgram("melodrift", {"scan", home / "missing.html"}, env).status, 1);
    EXPECT_EQ(runProgram("melodrift", {"scan"}, env).status, 2);
    EXPECT_EQ(runProgram("melodrift", {"scan", "--base"}, env).status, 2);
    EXPECT_EQ(runProgram("melodrift", {"scan", "--frob", "x"}, env).status, 2);
}

TEST(ScanCommandTest, ControlCharactersInAddressesCannotForgeLines) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    using namespace std::string_literals;
    // Each link holds bytes that would end its field or its line if printed as they are.
    std::string page = home.write("page.html",
                                  "<html><a href=\"a\tb.mp3\">"
                                  "<a href=\"c.mp3\r\nhttp://evil/x.mp3\">"
                                  "<a href=\"d\0e.mp3\"><a href=\"f\x7fg\x01.mp3\"></html>"s);

    // The base holds a tab too, so the referer column has to be escaped as well as the links. The
    // CR LF inside the second link becomes %0D%0A and leaves one line instead of two.
    auto r = runProgram("melodrift", {"scan", "--base", "http://h/p\t/", page}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "http://h/p%09/a%09b.mp3\thttp://h/p%09/\n"
              "http://h/p%09/c.mp3%0D%0Ahttp://evil/x.mp3\thttp://h/p%09/\n"
              "http://h/p%09/d%00e.mp3\thttp://h/p%09/\n"
              "http://h/p%09/f%7Fg%01.mp3\thttp://h/p%09/\n");
}

TEST(ScanCommandTest, AListThatCannotBeWrittenExitsOne) {
    TempDir home;
    // One link fits the output buffer (the final flush fails); many go past it in large writes.
    std::string few = home.write("few.html", "<html><a href=\"a.mp3\"></html>");
    std::string many = "<html>";
    for (int i = 0; i < 20000; ++i) many += "<a href=\"x" + std::to_string(i) + ".mp3\">";
    many = home.write("many.html", many + "</html>");
    // Writes to /dev/full fail for lack of space, so both sizes must end in a reported failure,
    // whichever write meets it first.
    for (const std::string& page : {few, many}) {
        std::string command = "MELODRIFT_HOME='" + home.path() +
                              "' '" MELODRIFT_BIN_DIR "/melodrift' scan --base http://h/ '" + page +
                              "' >/dev/full 2>/dev/null </dev/null";
        int status = std::system(command.c_str());
        // The exit status has a meaning only when the process ended normally, so that is asserted
        // first.
        ASSERT_TRUE(WIFEXITED(status)) << page;
        EXPECT_EQ(WEXITSTATUS(status), 1) << page;
    }
}

// A page server on 127.0.0.1 for the fetching form of the command.
class PageServer {
  public:
    PageServer() {
        server_.Get("/dir/page.html", [](const httplib::Request& req, httplib::Response& res) {
            // The browser identity goes with the request, as from a tab.
            std::string agent = req.get_header_value("User-Agent");
            res.set_content("<html><a href=\"a.mp3\"><a href=\"/ua/" + agent + ".mp3\"></html>",
                            "text/html");
        });
        server_.Get("/go", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/dir/page.html");
        });
        // The error page carries a media link on purpose: were its body scanned, the output would
        // not be empty.
        server_.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html><a href=\"a.mp3\"></html>", "text/html");
        });
        // Bound and listening from here on: early connections wait in the backlog.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~PageServer() {
        // stop() has to come before join(), because the thread stays in listen_after_bind() until
        // the server is stopped.
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

TEST(ScanCommandTest, FetchesAPageAndScansItFromItsFinalAddress) {
    TempDir home;
    std::map<std::string, std::string> env{{"MELODRIFT_HOME", home.path()}};
    PageServer server;
    ASSERT_EQ(runProgram("melodrift", {"settings", "set", "userAgent", "Scanner/1.0"}, env).status,
              0);

    auto fetched = runProgram("melodrift", {"scan", server.url("/go")}, env);
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    // The request went to /go, but relative links and the referer column use the address reached
    // after the redirect. The second link shows the stored userAgent as the server received it.
    const std::string page = server.url("/dir/page.html");
    EXPECT_EQ(fetched.out, server.url("/dir/a.mp3") + "\t" + page + "\n" +
                               server.url("/ua/Scanner/1.0.mp3") + "\t" + page + "\n");

    // An explicit base replaces the address the page was fetched from, for the links and for the
    // referer column.
    auto based = runProgram("melodrift", {"scan", "--base", "http://h/x/", page}, env);
    EXPECT_EQ(based.out,
              "http://h/x/a.mp3\thttp://h/x/\nhttp://h/ua/Scanner/1.0.mp3\thttp://h/x/\n");

    auto missing = runProgram("melodrift", {"scan", server.url("/gone")}, env);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("404"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace md
