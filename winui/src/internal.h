// Messages the library posts to its own utility window.
#pragma once

#include <windows.h>

namespace lnt::winui::detail {

constexpr UINT kMsgTimerApply = WM_APP + 0x301;  // wParam: timer id
constexpr UINT kMsgSynchronize = WM_APP + 0x302;  // lParam: heap-held std::shared_ptr<SyncCall>

// Set once the GUI thread's loop has ended; Synchronize callers stop waiting then.
HANDLE LoopEndedEvent();
void DiscardPendingSynchronize();
// GUI thread: runs one posted Synchronize call.
void RunSynchronize(LPARAM carrier);

}  // namespace lnt::winui::detail
