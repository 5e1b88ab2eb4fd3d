// What a worker sees of Synchronize around the end of the GUI thread's message loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "winui/application.h"

namespace lnt::winui {
namespace {

TEST(Synchronize, CallsQueuedBeforeTheLoopEndsRunAndLaterOnesReturnAtOnce) {
    App();  // this thread is the GUI thread
    std::atomic<bool> queuedRan{false};
    bool queuedResult = false;
    std::thread worker([&] {
        queuedResult = Synchronize([&] { queuedRan = true; });
    });
    // Wait (without pumping) until the worker's call is in the queue.
    MSG peek;
    while (!PeekMessageW(&peek, App().UtilityWindow(), WM_APP, 0xBFFF, PM_NOREMOVE)) {
        MsgWaitForMultipleObjectsEx(0, nullptr, 5000, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE);
    }
    // The quit request yields to messages already queued: the worker's call still runs.
    App().Terminate(3);
    int code = App().Run();
    worker.join();
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(queuedResult);
    EXPECT_TRUE(queuedRan);

    // Once the loop has ended a worker never waits for it.
    bool lateResult = true;
    bool lateRan = false;
    std::thread late([&] { lateResult = Synchronize([&] { lateRan = true; }); });
    late.join();
    EXPECT_FALSE(lateResult);
    EXPECT_FALSE(lateRan);
}

}  // namespace
}  // namespace lnt::winui
