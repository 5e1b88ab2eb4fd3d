// A stand-in for the shell's notification-icon entry point: records every call, and refuses
// additions when told to.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "tam_trayIcon.h"

namespace lnt::test {

struct ShellCall {
    DWORD message;
    NOTIFYICONDATAA data;
};

struct ShellFake {
    static inline std::vector<ShellCall> calls;
    static inline bool refuseAdd = false;

    static BOOL WINAPI Notify(DWORD message, PNOTIFYICONDATAA data) {
        calls.push_back({message, *data});
        return !(message == NIM_ADD && refuseAdd);
    }

    ShellFake() {
        calls.clear();
        refuseAdd = false;
        previous_ = g_ShellNotifyIcon;
        g_ShellNotifyIcon = Notify;
    }
    ~ShellFake() { g_ShellNotifyIcon = previous_; }

private:
    ShellNotifyIconFn previous_;
};

}  // namespace lnt::test
