// SIGTERM and SIGINT arrive as a signal on the main thread, and the handlers that were there
// before come back afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "shell/qt/system/TerminationSignals.h"
#include "tests/qt/WebViewHarness.h"

namespace md::test {
namespace {

// Only signals that reach the earlier handler are counted here. A handler may interrupt at almost
// any point, hence the volatile sig_atomic_t.
volatile std::sig_atomic_t gEarlier = 0;
extern "C" void earlierHandler(int) { gEarlier = gEarlier + 1; }

TEST(TerminationSignalsTest, TerminateAndInterruptReachTheLoopAndTheEarlierHandlersReturn) {
    struct sigaction earlier = {};
    earlier.sa_handler = earlierHandler;
    sigemptyset(&earlier.sa_mask);
    struct sigaction saved[2] = {};
    ASSERT_EQ(::sigaction(SIGTERM, &earlier, &saved[0]), 0);
    ASSERT_EQ(::sigaction(SIGINT, &earlier, &saved[1]), 0);
    {
        // Built once earlierHandler is in place, so that is the handler to be found again when
        // this block ends.
        TerminationSignals termination;
        std::vector<int> requested;
        QObject::connect(&termination, &TerminationSignals::requested,
                         [&](int number) { requested.push_back(number); });
        ::raise(SIGTERM);
        ::raise(SIGINT);
        // The loop runs inside waitUntil, so a request may arrive after raise has returned; the
        // order of the two must still hold.
        ASSERT_TRUE(waitUntil([&] { return requested.size() == 2; }));
        EXPECT_EQ(requested, (std::vector<int>{SIGTERM, SIGINT}));
        EXPECT_EQ(gEarlier, 0);
    }
    ::raise(SIGTERM);
    // The count was 0 inside the block, so exactly 1 shows that this last SIGTERM reached the
    // earlier handler.
    EXPECT_EQ(gEarlier, 1);
    ::sigaction(SIGTERM, &saved[0], nullptr);
    ::sigaction(SIGINT, &saved[1], nullptr);
}

}  // namespace
}  // namespace md::test
