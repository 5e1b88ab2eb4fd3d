#include "tam_trayIcon.h"

#include "winui/application.h"

namespace lnt {
namespace {

constexpr wchar_t kWindowClass[] = L"TTrayIconWindow";

// The record's first form: 88 bytes in the 32-bit program, its 64-bit counterpart otherwise.
constexpr DWORD kRecordSize = NOTIFYICONDATAA_V1_SIZE;
#ifndef _WIN64
static_assert(kRecordSize == 88);
#endif

// Which icon currently holds the application's minimise and restore events.
TTrayIcon* g_AppEventsOwner = nullptr;

// Broadcast by the shell to every top-level window when its taskbar starts, also after a crash
// or a restart of Explorer: every icon it held is gone and has to be added again.
UINT TaskbarCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

// An elevated lnt (started by an elevated video application) would not get the broadcast from
// a shell of lower integrity unless it lets it through. The call exists from Windows 7 on.
void AllowTaskbarCreated(HWND window) {
    using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto filter = user32 ? reinterpret_cast<FilterFn>(
                               reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")))
                         : nullptr;
    if (filter && window) filter(window, TaskbarCreatedMessage(), 1 /* MSGFLT_ALLOW */, nullptr);
}

}  // namespace

ShellNotifyIconFn g_ShellNotifyIcon = Shell_NotifyIconA;

TTrayIcon::TTrayIcon(void* /*owner*/) {
    winui::Application& app = winui::App();
    FIcon.Assign(app.Icon());
    FData.cbSize = kRecordSize;

    // Top-level, not message-only: the end of the log-on session is broadcast to top-level
    // windows only.
    FWindow.reset(winui::CreateHiddenToolWindow(kWindowClass, WindowProc, this));
    AllowTaskbarCreated(FWindow.get());
    FData.hWnd = FWindow.get();
    FData.uID = 0;
    FData.hIcon = FIcon.Handle();
    std::string title = winui::Narrow(app.Title());
    SetTip(title);
    FData.uFlags = NIF_MESSAGE | NIF_ICON | (title.empty() ? 0 : NIF_TIP);
    FData.uCallbackMessage = kCallbackMessage;
    if (!FWindow || !g_ShellNotifyIcon(NIM_ADD, &FData)) {
        throw winui::EOutOfResources("Cannot create shell notification icon");
    }
    app.OnMinimize = [this] { MinimizeApp(); };
    app.OnRestore = [this] { RestoreApp(); };
    g_AppEventsOwner = this;
}

TTrayIcon::~TTrayIcon() {
    DeleteIcon();
    if (g_AppEventsOwner == this) {
        winui::App().OnMinimize = nullptr;
        winui::App().OnRestore = nullptr;
        g_AppEventsOwner = nullptr;
    }
    if (FWindow) SetWindowLongPtrW(FWindow.get(), GWLP_USERDATA, 0);
}

void TTrayIcon::SetTip(const std::string& text) {
    std::size_t n = text.size() < kTipLimit ? text.size() : kTipLimit;
    memset(FData.szTip, 0, sizeof FData.szTip);
    memcpy(FData.szTip, text.data(), n);
}

void TTrayIcon::ApplyHint(const std::string& value) {
    if (value == FHint) return;
    FHint = value;
    SetTip(value);
    if (value.empty()) FData.uFlags &= ~static_cast<UINT>(NIF_TIP);
    else FData.uFlags |= NIF_TIP;
    ModifyIcon();
}

void TTrayIcon::ApplyIcon(const winui::Icon& value) {
    if (&value == &FIcon) return;
    FIcon.Assign(value);
    // The shell gets our own copy, which lives as long as the icon does.
    FData.hIcon = FIcon.Handle();
    ModifyIcon();
}

void TTrayIcon::ModifyIcon() { g_ShellNotifyIcon(NIM_MODIFY, &FData); }

void TTrayIcon::DeleteIcon() { g_ShellNotifyIcon(NIM_DELETE, &FData); }

void TTrayIcon::PopupAtCursor() {
    HWND appWindow = winui::App().Handle();
    if (!PopupMenu || (appWindow && IsWindowVisible(appWindow))) return;
    POINT p{};
    GetCursorPos(&p);
    PopupMenu->Popup(p.x, p.y);
}

void TTrayIcon::FireClick() {
    if (OnClick) OnClick(this);
}

void TTrayIcon::FireDblClick() {
    if (OnDblClick) OnDblClick(this);
}

void TTrayIcon::FireMouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TTrayIcon::FireMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TTrayIcon::FireMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TTrayIcon::MinimizeApp() {
    if (HWND h = winui::App().Handle()) ShowWindow(h, SW_HIDE);
    if (OnMinimize) OnMinimize(this);
}

void TTrayIcon::RestoreApp() {
    if (HWND h = winui::App().Handle()) ShowWindow(h, SW_RESTORE);
    if (OnRestore) OnRestore(this);
}

TShiftState TTrayIcon::KeyboardShiftState() {
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

LRESULT TTrayIcon::TrayWndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == TaskbarCreatedMessage() && msg != 0) {
        // The record holds the current picture and tip. A refusal is ignored, as are the
        // shell's refusals to change or remove the icon.
        g_ShellNotifyIcon(NIM_ADD, &FData);
        return 0;
    }
    switch (msg) {
        case WM_QUERYENDSESSION:
            return 1;
        case WM_ENDSESSION:
            if (wParam) DeleteIcon();
            return 0;
        case kCallbackMessage: {
            POINT p{};
            GetCursorPos(&p);
            TShiftState shift = KeyboardShiftState();
            switch (static_cast<UINT>(lParam)) {
                case WM_MOUSEMOVE:
                    FireMouseMove(shift, p.x, p.y);
                    break;
                case WM_LBUTTONDOWN:
                    FireMouseDown(TMouseButton::mbLeft, shift | ssLeft, p.x, p.y);
                    FLeftDown = true;
                    break;
                case WM_LBUTTONUP:
                    if (FLeftDown) {
                        FLeftDown = false;
                        FireClick();
                    }
                    FireMouseUp(TMouseButton::mbLeft, shift | ssLeft, p.x, p.y);
                    break;
                case WM_LBUTTONDBLCLK:
                case WM_RBUTTONDBLCLK:
                case WM_MBUTTONDBLCLK:
                    FireDblClick();
                    break;
                case WM_RBUTTONDOWN:
                    FireMouseDown(TMouseButton::mbRight, shift | ssRight, p.x, p.y);
                    PopupAtCursor();
                    break;
                case WM_RBUTTONUP:
                    FireMouseUp(TMouseButton::mbRight, shift | ssRight, p.x, p.y);
                    break;
                case WM_MBUTTONDOWN:
                    FireMouseDown(TMouseButton::mbMiddle, shift | ssMiddle, p.x, p.y);
                    break;
                case WM_MBUTTONUP:
                    FireMouseUp(TMouseButton::mbMiddle, shift | ssMiddle, p.x, p.y);
                    break;
                default:
                    break;
            }
            return 0;
        }
        default:
            return DefWindowProcW(FWindow.get(), msg, wParam, lParam);
    }
}

LRESULT CALLBACK TTrayIcon::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TTrayIcon*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    auto* self = reinterpret_cast<TTrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self || !self->FWindow) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->TrayWndProc(msg, wParam, lParam);
}

}  // namespace lnt
