/*
 * Checks the two run loops: the virtual one, whose clock moves only when a test advances it, and
 * the one that runs on a real thread and real time. Both take posted work from other threads and
 * run it on the loop's own thread, along with timers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/posix/ThreadRunLoop.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

TEST(VirtualRunLoopTest, AdvanceFiresDueTimersInTimeOrder) {
    test::VirtualRunLoop loop;
    std::vector<std::string> fired;
    loop.schedule(5, [&] {
        fired.push_back("5s@" + std::to_string(int(loop.now() - test::VirtualRunLoop::kStartTime)));
    });
    loop.schedule(
        1, [&] { fired.push_back("1s"); }, /*repeats=*/true);
    loop.schedule(0.5, [&] {
        fired.push_back("0.5s");
        loop.post([&] { fired.push_back("posted"); });
    });
    loop.advance(2.5);
    EXPECT_EQ(fired, (std::vector<std::string>{"0.5s", "posted", "1s", "1s"}));
    // The repeating timer fires at 3 and 4 as entries 4 and 5. At 5 both timers are due, and the
    // one-shot, scheduled first, takes entry 6 before the repeat takes the last.
    loop.advance(2.5);
    EXPECT_EQ(fired.back(), "1s");
    EXPECT_EQ(fired[4], "1s");
    EXPECT_EQ(fired[6], "5s@5");
    EXPECT_DOUBLE_EQ(loop.now(), test::VirtualRunLoop::kStartTime + 5);
}

TEST(VirtualRunLoopTest, CancelledTimersNeverFire) {
    test::VirtualRunLoop loop;
    int count = 0;
    RunLoop::TimerId id = loop.schedule(
        1, [&] { ++count; }, true);
    {
        // Leaving the block cancels this timer; otherwise it would add 100 at the first advance.
        ScopedTimer scoped(loop, loop.schedule(1, [&] { count += 100; }));
    }
    loop.advance(1);
    loop.cancel(id);
    loop.advance(10);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(VirtualRunLoopTest, PostFromOtherThreadsRunsOnTheTestThread) {
    test::VirtualRunLoop loop;
    std::atomic<int> onMain{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            for (int j = 0; j < 100; ++j)
                loop.post([&] { onMain += loop.isMainThread() ? 1 : 1000; });
        });
    for (auto& w : workers) w.join();
    loop.runPending();
    EXPECT_EQ(onMain.load(), 400);
}

TEST(ThreadRunLoopTest, RunsPostedWorkAndTimersUntilQuit) {
    ThreadRunLoop loop;
    std::vector<int> order;
    std::thread worker([&] {
        // Blocks the worker until run() below has executed the task, which is why 1 comes before
        // 2. The loop ends only through quit() in the timer.
        loop.postAndWait([&] { order.push_back(1); });
        loop.post([&] {
            order.push_back(2);
            loop.schedule(0.01, [&] {
                order.push_back(3);
                loop.quit();
            });
        });
    });
    loop.run();
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadRunLoopTest, RunUntilStopsAtTheDeadline) {
    ThreadRunLoop loop;
    // The condition never holds, so the result is false once 0.05 s have passed. The 5 s below are
    // a limit, not a wait.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
    bool done = false;
    loop.post([&] { done = true; });
    EXPECT_TRUE(loop.runUntil([&] { return done; }, 5));
}

}  // namespace
}  // namespace md
