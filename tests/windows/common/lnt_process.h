// lnt.exe as another process sees it, for tests that start the real program: started from
// the build tree, watched through its exit code and its windows, killed if a test leaves it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/unique_handle.h"

namespace lnt::test {

inline constexpr DWORD kProcessBound = 20000;  // a bound for wine, never a delay

// A Linux path of the build tree as the wine prefix's Z: drive shows it.
inline std::wstring WinePathOf(const char* linuxPath) {
    std::wstring w = L"Z:";
    for (const char* p = linuxPath; *p; ++p) w += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return w;
}

// Another process's state has no event to wait on: poll, within a bound.
template <class Pred>
bool WaitFor(Pred done, DWORD bound = kProcessBound) {
    const ULONGLONG deadline = GetTickCount64() + bound;
    while (!done()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(20);
    }
    return true;
}

class LntProcess {
public:
    explicit LntProcess(const char* exeLinuxPath) {
        std::wstring cmd = L"\"" + WinePathOf(exeLinuxPath) + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            process_.reset(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    ~LntProcess() { Kill(); }
    LntProcess(const LntProcess&) = delete;
    LntProcess& operator=(const LntProcess&) = delete;

    bool Started() const { return static_cast<bool>(process_); }
    bool Running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    std::optional<DWORD> ExitCode(DWORD waitMs = kProcessBound) const {
        if (!process_ || WaitForSingleObject(process_.get(), waitMs) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }
    DWORD Pid() const { return GetProcessId(process_.get()); }
    void Kill() {
        if (Running()) {
            TerminateProcess(process_.get(), 99);
            WaitForSingleObject(process_.get(), kProcessBound);
        }
    }

    // The window of the given class (and caption, when given) that belongs to this process.
    HWND Window(const wchar_t* cls, const wchar_t* caption = nullptr) const {
        HWND w = nullptr;
        while ((w = FindWindowExW(nullptr, w, cls, caption)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == Pid()) return w;
        }
        return nullptr;
    }
    // The preview window is created last: once it exists, start-up is through.
    HWND WaitForMainWindow() const {
        HWND w = nullptr;
        WaitFor([&] { return (w = Window(L"TFormLNT")) != nullptr && Window(L"TFormPreview") != nullptr; });
        return w;
    }

private:
    UniqueKernelHandle process_;
};

}  // namespace lnt::test
