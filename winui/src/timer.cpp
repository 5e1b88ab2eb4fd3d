/*
 * Drives timers through Win32 timers on the utility window. Each Timer gets an id from a counter
 * and is registered under it. Apply and Tick receive only an id, and they use the registry to find
 * the Timer or to learn that it is gone. SetEnabled called off the GUI thread posts kMsgTimerApply
 * with the id, so the switch happens on the GUI thread. Tick kills any Win32 timer whose Timer is
 * missing or disabled.
 */
#include "winui/timer.h"

#include <unordered_map>

#include "internal.h"
#include "winui/application.h"

namespace lnt::winui {
namespace {

// GUI thread only.
std::unordered_map<UINT_PTR, Timer*>& Timers() {
    // Never freed, so the map stays valid during static destruction.
    static auto* timers = new std::unordered_map<UINT_PTR, Timer*>;
    return *timers;
}

UINT_PTR NextId() {
    // Ids start at 1 and are never reused.
    static std::atomic<UINT_PTR> next{1};
    return next++;
}

}  // namespace

Timer::Timer() : id_(NextId()) { Timers()[id_] = this; }

Timer::~Timer() {
    Timers().erase(id_);
    KillTimer(App().UtilityWindow(), id_);
}

void Timer::SetInterval(UINT ms) {
    interval_ = ms;
    Apply(id_);
}

void Timer::SetEnabled(bool on) {
    enabled_ = on;
    Application& app = App();
    if (app.IsGuiThread()) {
        Apply(id_);
    } else {
        PostMessageW(app.UtilityWindow(), detail::kMsgTimerApply, id_, 0);
    }
}

void Timer::Apply(UINT_PTR id) {
    HWND host = App().UtilityWindow();
    auto it = Timers().find(id);
    if (it == Timers().end()) return;  // destroyed before the switch arrived
    Timer* t = it->second;
    if (t->enabled_ && t->interval_ > 0) {
        // SetTimer with an id that is already running replaces that timer's interval.
        SetTimer(host, id, t->interval_, nullptr);
    } else {
        KillTimer(host, id);
    }
}

void Timer::Tick(UINT_PTR id) {
    auto it = Timers().find(id);
    if (it == Timers().end() || !it->second->enabled_) {
        KillTimer(App().UtilityWindow(), id);
        return;
    }
    // A copy: the handler may destroy the timer that holds it.
    std::function<void()> handler = it->second->OnTimer;
    if (handler) handler();
}

}  // namespace lnt::winui
