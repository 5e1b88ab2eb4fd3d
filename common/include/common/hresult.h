// Early-return helpers for COM code: every failure leaves through one place, with its location
// written to the debugger output.
#pragma once

#ifndef _WIN32
#error "hresult.h is Windows-only"
#endif

#include <windows.h>
#include <cstdio>

namespace lnt {

inline void TraceFailure(HRESULT hr, const char* file, int line) noexcept {
    // A longer line, such as one with a deep __FILE__ path, is cut by snprintf to 255 characters
    // plus the terminator and never overflows.
    char text[256];
    std::snprintf(text, sizeof text, "Lanternis: %s(%d): hr=0x%08lX\n", file, line,
                  static_cast<unsigned long>(hr));
    OutputDebugStringA(text);
}

// When no error was recorded, this returns E_FAIL rather than S_OK, so the caller's FAILED check
// still sees a failure.
inline HRESULT HResultFromLastError() noexcept {
    DWORD e = GetLastError();
    return e == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(e);
}

}  // namespace lnt

// Evaluates expr once. On failure it traces the caller's file and line, then returns that same
// HRESULT. The do/while(0) makes the macro one statement, so it works after an unbraced if.
#define LNT_RETURN_IF_FAILED(expr)                              \
    do {                                                        \
        HRESULT lnt_hr_ = (expr);                               \
        if (FAILED(lnt_hr_)) {                                  \
            ::lnt::TraceFailure(lnt_hr_, __FILE__, __LINE__);   \
            return lnt_hr_;                                     \
        }                                                       \
    } while (0)

// Returns hr when cond holds but writes no trace, unlike LNT_RETURN_IF_FAILED.
#define LNT_RETURN_HR_IF(hr, cond)                              \
    do {                                                        \
        if (cond) {                                             \
            return (hr);                                        \
        }                                                       \
    } while (0)
