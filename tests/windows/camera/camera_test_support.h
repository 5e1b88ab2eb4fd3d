// What the reader and component tests share: a status window that records WM_CAMSTATUS, a message
// pump with a bounded wait, and the frame file's path.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "camera/frame_file.h"
#include "camera/tam_ipcam_mjpeg.h"
#include "winui/application.h"

namespace lnt::test {

using Clock = std::chrono::steady_clock;

struct Status {
    int wParam;
    LPARAM lParam;
    Clock::time_point at;
};

// A message-only window of the test's GUI thread that records every status message.
class StatusWindow {
public:
    StatusWindow() {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &StatusWindow::Proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"LanternisTestStatus";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        hwnd_ = CreateWindowExW(0, L"LanternisTestStatus", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), this);
    }
    ~StatusWindow() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }
    std::vector<Status> statuses;
    // Called as each status arrives, while the reader that posted it is certainly alive.
    std::function<void(const Status&)> onStatus;

private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_NCCREATE)
            SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
        auto* self = reinterpret_cast<StatusWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && m == WM_CAMSTATUS) {
            self->statuses.push_back({static_cast<int>(static_cast<INT_PTR>(w)), l, Clock::now()});
            if (self->onStatus) self->onStatus(self->statuses.back());
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }
    HWND hwnd_ = nullptr;
};

// Runs the GUI thread's messages until pred holds; false when it did not within the limit.
inline bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + limit;
    while (!pred()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left, 50)), QS_ALLINPUT);
        winui::App().ProcessMessages();
    }
    return true;
}

inline std::string FramePath() { return GetTempDir() + kFrameFileName; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty()) ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    bytes.resize(got);
    CloseHandle(h);
    return bytes;
}

}  // namespace lnt::test
