// The core's main thread on Qt's event loop: work posted from other threads runs on it, in order;
// timers fire on it and can be cancelled, also from inside their own task.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "shell/qt/window/QtRunLoop.h"
#include "tests/qt/WebViewHarness.h"

namespace md::test {
namespace {

TEST(QtRunLoopTest, PostedWorkRunsOnTheMainThreadInOrder) {
    QtRunLoop loop;
    EXPECT_TRUE(loop.isMainThread());
    std::vector<int> order;
    std::atomic<bool> offMain{true};
    std::thread worker([&] {
        offMain = !loop.isMainThread();
        for (int i = 0; i < 100; ++i) {
            loop.post([&, i] {
                if (!loop.isMainThread()) order.push_back(-1);
                order.push_back(i);
            });
        }
    });
    ASSERT_TRUE(waitUntil([&] { return order.size() >= 100; }));
    worker.join();
    EXPECT_TRUE(offMain);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(order[i], i);

    // A worker waiting for the main thread; the main thread calling it runs the task at once.
    int waited = 0;
    std::thread waiter([&] { loop.postAndWait([&] { waited = 1; }); });
    ASSERT_TRUE(waitUntil([&] { return waited == 1; }));
    waiter.join();
    loop.postAndWait([&] { waited = 2; });
    EXPECT_EQ(waited, 2);
}

TEST(QtRunLoopTest, TimersFireOnceOrRepeatUntilCancelled) {
    QtRunLoop loop;
    int once = 0;
    int repeated = 0;
    int cancelledBeforeFiring = 0;
    const auto onceId = loop.schedule(0.01, [&] { ++once; });
    RunLoop::TimerId repeatId = 0;
    repeatId = loop.schedule(
        0.005,
        [&] {
            if (++repeated == 3) loop.cancel(repeatId);  // cancelled from its own task
        },
        true);
    loop.cancel(loop.schedule(0.005, [&] { ++cancelledBeforeFiring; }));
    EXPECT_NE(onceId, 0u);
    EXPECT_NE(onceId, repeatId);

    ASSERT_TRUE(waitUntil([&] { return once == 1 && repeated == 3; }));
    loop.cancel(onceId);  // already fired: nothing happens
    waitUntil([] { return false; }, 60);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
    EXPECT_EQ(cancelledBeforeFiring, 0);

    // A task may schedule the next one.
    int chained = 0;
    loop.schedule(0.0, [&] {
        ++chained;
        loop.schedule(0.0, [&] { ++chained; });
    });
    EXPECT_TRUE(waitUntil([&] { return chained == 2; }));
}

}  // namespace
}  // namespace md::test
