#pragma once

#include <windows.h>

#include "winui/application.h"

namespace lnt::test {

// Runs the GUI thread's loop until done() holds, for at most timeoutMs (a bound, not a delay).
template <class Pred>
bool PumpUntil(Pred done, DWORD timeoutMs = 5000) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        winui::App().ProcessMessages();
    }
    return true;
}

}  // namespace lnt::test
