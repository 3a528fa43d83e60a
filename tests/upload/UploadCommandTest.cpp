/*
 * Runs the melodrift program's upload command with arguments and an environment, against a
 * loopback server that keeps the latest form it received. One test checks what was sent and
 * printed, the other the exit status and error text of failures. The server's handler runs on
 * another thread than the test, so the kept form is guarded by a mutex.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "tests/downloads/LoopbackServer.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::runProgram;

class UploadCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.server().Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                parts = req.files;
                contentType = req.get_header_value("Content-Type");
                userAgent = req.get_header_value("User-Agent");
            }
            // The mere presence of fail in the query gives 500. Otherwise the status is 201, so
            // the command has to accept a success other than 200.
            res.status = req.has_param("fail") ? 500 : 201;
            res.set_content("answer\n", "text/plain");
        });
        ASSERT_TRUE(server.start());
        env = {{"MELODRIFT_HOME", home.path()}};
    }

    test::TempDir home;
    test::LoopbackServer server;
    std::map<std::string, std::string> env;
    std::mutex mutex;
    std::multimap<std::string, httplib::MultipartFormData> parts;
    std::string contentType;
    std::string userAgent;
};

TEST_F(UploadCommandTest, SendsTheFieldsAndFilesAsAFormWouldAndPrintsTheAnswer) {
    std::string binary;
    // 7 shares no factor with 256, so a run of 256 steps gives the byte values once each in a
    // mixed order; 64 runs make 16384 bytes.
    for (int i = 0; i < 256 * 64; ++i) binary.push_back(static_cast<char>(i * 7));
    const std::string clip = home.write("clip.bin", binary);
    const std::string a = home.write("a.txt", "first");
    const std::string b = home.write("b.txt", "second");
    // Both spellings are used, with the value as the next argument or after an equals sign. In the
    // value, another equals sign ends the name: empty= is a field named empty with no text, and it
    // is still sent.
    auto result = runProgram(
        "melodrift",
        {"upload", "--param", "title=My \"clip\"", "--param=empty=", "--file", "video=" + clip,
         "--file=many=" + a, "--file", "many=" + b, server.url("/form")},
        env);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "answer\n");
    std::lock_guard lock(mutex);
    EXPECT_TRUE(contentType.starts_with("multipart/form-data; boundary=")) << contentType;
    EXPECT_FALSE(userAgent.empty());
    ASSERT_EQ(parts.count("title"), 1u);
    EXPECT_EQ(parts.find("title")->second.content, "My \"clip\"");
    ASSERT_EQ(parts.count("empty"), 1u);
    EXPECT_EQ(parts.find("empty")->second.content, "");
    ASSERT_EQ(parts.count("video"), 1u);
    EXPECT_EQ(parts.find("video")->second.filename, "clip.bin");
    EXPECT_TRUE(parts.find("video")->second.content == binary);
    // Two files for one name: one nested multipart/mixed part holding both.
    ASSERT_EQ(parts.count("many"), 1u);
    // The outer part's content is itself multipart text, so the two files are looked for inside it
    // as plain strings.
    const std::string nested = parts.find("many")->second.content;
    EXPECT_NE(nested.find("filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"),
              std::string::npos)
        << nested;
    EXPECT_NE(nested.find("filename=\"b.txt\""), std::string::npos);
}

TEST_F(UploadCommandTest, FailuresAndBadArguments) {
    const std::string file = home.write("f.bin", "x");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 1 stands for an upload that failed, 2 for arguments that were refused. An empty err
    // leaves the error text unchecked. --fil must not pass as short for --file, and a file without
    // a field name is refused.
    const std::vector<Case> cases = {
        {"server error",
         {"upload", "--file", "f=" + file, server.url("/form?fail=1")},
         1,
         "melodrift upload: the server answered 500\n"},
        {"missing file",
         {"upload", "--file", "f=" + home.path() + "/gone", server.url("/form")},
         1,
         "melodrift upload: " + home.path() + "/gone: cannot be read\n"},
        {"nobody listening", {"upload", "--file", "f=" + file, "http://127.0.0.1:1/"}, 1, ""},
        {"no file", {"upload", server.url("/form")}, 2, ""},
        {"no address", {"upload", "--file", "f=" + file}, 2, ""},
        {"no name", {"upload", "--file", "=" + file, server.url("/form")}, 2, ""},
        {"unknown option", {"upload", "--fil", "f=" + file, server.url("/form")}, 2, ""},
    };
    for (const Case& c : cases) {
        auto result = runProgram("melodrift", c.args, env);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        if (!c.err.empty()) {
            EXPECT_EQ(result.err, c.err) << c.what;
        }
    }
}

}  // namespace
}  // namespace md
