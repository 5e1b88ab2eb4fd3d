// A GUI-thread timer: OnTimer runs on the GUI thread every Interval milliseconds while the
// timer is enabled. Another thread may switch it on and off; the switch reaches the GUI thread
// as a message, and a tick never fires once Enabled() reads false. A tick may destroy the
// timer (or its owner): nothing of the timer is touched after OnTimer returns.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

namespace lnt::winui {

class Timer {
public:
    Timer();   // GUI thread
    ~Timer();  // GUI thread
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetInterval(UINT ms);  // GUI thread; restarts the count
    UINT Interval() const { return interval_; }
    void SetEnabled(bool on);   // any thread
    bool Enabled() const { return enabled_; }  // any thread

    std::function<void()> OnTimer;  // GUI thread; set it before enabling

    // GUI thread: the message side of the timer (called by the application's utility window).
    static void Apply(UINT_PTR id);
    static void Tick(UINT_PTR id);

private:
    UINT_PTR id_;
    std::atomic<bool> enabled_{false};
    std::atomic<UINT> interval_{1000};
};

}  // namespace lnt::winui
