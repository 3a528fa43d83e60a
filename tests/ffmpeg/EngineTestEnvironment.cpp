// Every engine test process: standard input is not a terminal (so an existing output path fails
// at once instead of asking), and the libraries' own chatter is kept to errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

class EngineTestEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            close(null);
        }
        av_log_set_level(AV_LOG_ERROR);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment);

}  // namespace
