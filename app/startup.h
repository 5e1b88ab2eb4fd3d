// lnt's start-up sequence and single-instance rule. Thread: the GUI thread (the main thread).
#pragma once

#include <windows.h>

namespace lnt {

// The single-instance mutex; kept (never closed) for the whole life of the process.
extern HANDLE g_InstanceMutex;

// Creates (or opens) "LNT_MUTEX_ID" with initial ownership; true when it existed already.
bool IsAlreadyRunning();

// Exit code of a start that could not create its windows (after the error box).
inline constexpr int kStartFailed = 1;

// The whole program: returns the process exit code.
int RunLnt();

}  // namespace lnt
