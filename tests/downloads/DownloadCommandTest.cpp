#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/LoopbackServer.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class DownloadCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.server().Get(
            R"(/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
                int now = ++inFlight;
                int seen = maxInFlight.load();
                while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
                }
                // Long enough for the jobs started together to overlap.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                --inFlight;
                res.set_header("Set-Cookie", "s=1");
                log.add(req);
                res.set_content(test::fileBytes(0, 300'000), "audio/mpeg");
            });
        ASSERT_TRUE(server.start());
        fs::create_directory(out);
    }

    test::CommandResult download(std::vector<std::string> args) {
        args.insert(args.begin(), "download");
        return test::runProgram("melodrift", args, {{"MELODRIFT_HOME", home.path()}}, 120);
    }

    test::TempDir home;
    test::TempDir work;
    std::string out = work / "out";
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    test::RequestLog log;
    test::LoopbackServer server;
};

TEST_F(DownloadCommandTest, DownloadsEveryAddressFiveAtATimeAndPrintsThePaths) {
    std::vector<std::string> args = {"--dir", out, "--referer", "http://page/", "--cookie", "k=v"};
    std::vector<std::string> expected;
    for (int i = 1; i <= 7; ++i) {
        args.push_back(server.url("/files/track" + std::to_string(i) + ".mp3"));
        expected.push_back(out + "/track" + std::to_string(i) + ".mp3");
    }
    test::CommandResult result = download(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> printed = lines(result.out);
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, expected);
    for (const auto& path : expected)
        EXPECT_TRUE(test::TempDir::read(path) == test::fileBytes(0, 300'000)) << path;
    EXPECT_LE(maxInFlight.load(), 5);
    EXPECT_GT(maxInFlight.load(), 1);
    for (const auto& request : log.all()) {
        EXPECT_EQ(request.get_header_value("Referer"), "http://page/");
        EXPECT_EQ(request.get_header_value("Cookie"), "k=v");
    }
}

TEST_F(DownloadCommandTest, NamesNumberTheFilesAndFailuresSetTheExitStatus) {
    std::string missing = "http://127.0.0.1:" + std::to_string(server.port()) + "/none.mp3";
    test::CommandResult result =
        download({"--name=Song", "--dir=" + out, server.url("/files/a.mp3"), missing,
                  server.url("/files/c.mp3")});
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> printed = lines(result.out);
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, (std::vector<std::string>{out + "/Song-1.mp3", out + "/Song-3.mp3"}));
    EXPECT_NE(result.err.find(missing + ": Download failed"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out + "/Song-2.mp3"));
}

TEST_F(DownloadCommandTest, TheFolderMustExistAndTheArgumentsMustMakeSense) {
    test::CommandResult missing = download({"--dir", work / "absent", server.url("/files/a.mp3")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("not a folder"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    } usage[] = {
        {{}, "no address given"},
        {{"--bogus", "x"}, "unknown option --bogus"},
        {{"http://h/a", "--name"}, "--name needs a value"},
    };
    for (const auto& c : usage) {
        test::CommandResult result = download(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace md
