/*
 * Runs a function on the GUI thread and blocks the calling thread until the function finishes,
 * rethrowing any exception it raised. The caller posts a heap-held shared_ptr to the utility
 * window, and RunSynchronize takes ownership of it on the GUI thread. The atomic state, changed
 * only by compare-exchange, decides the race between starting the call and abandoning it. As a
 * result, fn never starts after the caller has returned false. Shared ownership keeps the SyncCall
 * alive for whichever side finishes last.
 */
#include <atomic>
#include <exception>
#include <memory>

#include "common/unique_handle.h"
#include "internal.h"
#include "winui/application.h"

namespace lnt::winui {
namespace {

// Moves from kPending to kRunning to kDone, or from kPending to kAbandoned.
enum State : int { kPending, kRunning, kDone, kAbandoned };

struct SyncCall {
    std::function<void()> fn;
    std::exception_ptr error;
    std::atomic<int> state{kPending};
    // A manual-reset event, signalled once fn has finished.
    UniqueKernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

using Carrier = std::shared_ptr<SyncCall>;

}  // namespace

namespace detail {

HANDLE LoopEndedEvent() {
    static HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // lives as long as the process
    return ended;
}

void RunSynchronize(LPARAM lParam) {
    // Frees the posted wrapper on every return path. The SyncCall itself lives on while the caller
    // still holds it.
    std::unique_ptr<Carrier> carrier(reinterpret_cast<Carrier*>(lParam));
    SyncCall& call = **carrier;
    int expected = kPending;
    if (!call.state.compare_exchange_strong(expected, kRunning)) return;  // the caller gave up
    try {
        call.fn();
    } catch (...) {
        call.error = std::current_exception();
    }
    call.state = kDone;
    SetEvent(call.done.get());
}

void DiscardPendingSynchronize() {
    HWND utility = App().UtilityWindow();
    MSG msg;
    // Each carrier drained here is freed. Marking it abandoned lets the waiting caller return
    // false rather than waiting for a call that will never run.
    while (PeekMessageW(&msg, utility, kMsgSynchronize, kMsgSynchronize, PM_REMOVE)) {
        std::unique_ptr<Carrier> carrier(reinterpret_cast<Carrier*>(msg.lParam));
        int expected = kPending;
        (*carrier)->state.compare_exchange_strong(expected, kAbandoned);
    }
}

}  // namespace detail

bool Synchronize(std::function<void()> fn) {
    Application& app = App();
    // On the GUI thread the call runs directly, because waiting for the loop that this same thread
    // runs would never end.
    if (app.IsGuiThread()) {
        fn();
        return true;
    }
    HANDLE ended = detail::LoopEndedEvent();
    if (WaitForSingleObject(ended, 0) == WAIT_OBJECT_0) return false;

    auto call = std::make_shared<SyncCall>();
    call->fn = std::move(fn);
    auto carrier = std::make_unique<Carrier>(call);
    if (!PostMessageW(app.UtilityWindow(), detail::kMsgSynchronize, 0, reinterpret_cast<LPARAM>(carrier.get()))) {
        // On failure the unique_ptr still owns the carrier and frees it.
        return false;
    }
    carrier.release();  // the GUI thread owns it now

    HANDLE waits[2] = {call->done.get(), ended};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        // The loop ended. Either the call never started (then it never will), or the GUI thread
        // is running it right now and will finish it.
        int expected = kPending;
        // If the GUI thread has already moved the call to kRunning, this exchange fails and the
        // caller waits for it to finish.
        if (call->state.compare_exchange_strong(expected, kAbandoned)) return false;
        WaitForSingleObject(call->done.get(), INFINITE);
    }
    if (call->error) std::rethrow_exception(call->error);
    return true;
}

}  // namespace lnt::winui
