#include "base/Logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/TempDir.h"

namespace md {
namespace {

// A logger holds no messages: it has no state at all.
static_assert(std::is_empty_v<Logger>);

// Points an environment variable elsewhere for one test and puts it back after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every place a message could go (the terminal, the documents folder, the user's folders, the
// working folder) is watched while the main screen's messages and odd texts are logged.
TEST(LoggerTest, LeavesNoTraceAnywhere) {
    test::TempDir home;
    std::vector<std::unique_ptr<ScopedEnv>> environment;
    for (const char* name : {"MELODRIFT_HOME", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"})
        environment.push_back(std::make_unique<ScopedEnv>(name, home.path()));
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    std::filesystem::current_path(home.path());

    const std::string messages[] = {
        "viewDidLoad",
        "didReceiveMemoryWarning",
        "viewDidUnload",
        "dealloc",
        "",
        std::string(1 << 16, 'x'),
        std::string("\0\xff\n%s%n", 7),
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Logger logger;
    for (const std::string& message : messages) logger.log(message);
    logger.reset();
    logger.log("after reset");
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();

    std::filesystem::current_path(workingFolder);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace md
