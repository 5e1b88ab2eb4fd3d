/*
 * Holds the process-wide application object: it loads the main icon and the dialog font, owns the
 * forms with the first adopted one as the main form, and runs the message loop. Every message the
 * loop takes goes through Dispatch, which first lets OnMessage claim it, then gives dialog keys to
 * the visible top-level window it belongs to, and only then translates and dispatches it. A hidden
 * tool window created at construction carries timer ticks, timer switch requests and synchronize
 * requests to the GUI thread through UtilityProc. Errors reach the user through a replaceable
 * error box, which both ShowError and HandleException feed.
 */
#include "winui/application.h"

#include <exception>

#include "internal.h"
#include "winui/form.h"
#include "winui/timer.h"

namespace lnt::winui {
namespace {

// Class name of the hidden utility window; Dispatch leaves dialog-key handling out for this
// window.
constexpr wchar_t kUtilityClass[] = L"TApplication";

// Default for errorBox_: MB_TASKMODAL makes the box modal to the thread's windows although it has
// no owner window.
void DefaultErrorBox(const std::wstring& caption, const std::wstring& text) {
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

HFONT CreateDialogFont() {
    HDC dc = GetDC(nullptr);
    // 8 points at the screen's vertical dots per inch, negative so the font is matched by
    // character height rather than cell height; e.g. at 96 dpi MulDiv(8, 96, 72) rounds 10.67 to
    // 11, giving lfHeight -11, and 96 is assumed when no screen DC is available.
    int height = -MulDiv(8, dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96, 72);
    if (dc) ReleaseDC(nullptr, dc);
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(lf.lfFaceName, L"MS Sans Serif");
    return CreateFontIndirectW(&lf);
}

}  // namespace

HICON LoadMainIcon(int size) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    // Looked up first: wine takes seconds to fail a LoadImage of a missing resource.
    if (!FindResourceW(inst, L"MAINICON", MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */)) return nullptr;
    // Size 0 takes the system's default icon size from the shared cache (a shared handle must not
    // be destroyed by the caller); any other size loads a private icon of size by size pixels.
    UINT flags = size == 0 ? (LR_DEFAULTSIZE | LR_SHARED) : LR_DEFAULTCOLOR;
    return static_cast<HICON>(LoadImageW(inst, L"MAINICON", IMAGE_ICON, size, size, flags));
}

std::wstring Widen(std::string_view ansi) {
    if (ansi.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    // The first call only measures; CP_ACP is the system ANSI code page, so wide characters
    // outside it are replaced in the result.
    int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

Application& Application::Instance() {
    // Deliberately never destroyed: the process may end from inside the loop (ExitProcess),
    // and nothing may run against half-gone windows then.
    static Application* app = new Application;
    return *app;
}

Application::Application() : guiThread_(GetCurrentThreadId()), errorBox_(DefaultErrorBox) {
    icon_ = LoadMainIcon(0);
    // Falls back to the stock application icon when the module has no MAINICON resource.
    if (!icon_) icon_ = LoadIconW(nullptr, IDI_APPLICATION);
    font_ = CreateDialogFont();

    // Popup menus need an owner that can become the foreground window.
    utility_ = CreateHiddenToolWindow(kUtilityClass, UtilityProc, nullptr);
}

// A failed RegisterClassExW for an already registered class is ignored, so the window is still
// created with the existing class; a zero-size WS_POPUP without WS_VISIBLE stays hidden and
// WS_EX_TOOLWINDOW keeps it off the taskbar.
HWND CreateHiddenToolWindow(const wchar_t* className, WNDPROC proc, void* param) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = inst;
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
    return CreateWindowExW(WS_EX_TOOLWINDOW, className, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, inst, param);
}

void Application::SetTitle(std::wstring title) {
    title_ = std::move(title);
    if (utility_) SetWindowTextW(utility_, title_.c_str());
}

// The main form is the first form ever passed to AdoptForm.
HWND Application::Handle() const { return mainForm_ ? mainForm_->Handle() : nullptr; }

void Application::Minimize() {
    // Minimising hides the main window rather than minimising it; OnMinimize runs either way, even
    // when there is no main form yet.
    if (HWND h = Handle()) ShowWindow(h, SW_HIDE);
    if (OnMinimize) OnMinimize();
}

void Application::Restore() {
    if (HWND h = Handle()) ShowWindow(h, SW_RESTORE);
    if (OnRestore) OnRestore();
}

void Application::AdoptForm(std::unique_ptr<Form> form) {
    // The form is stored before Create runs, so it is owned even if InitializeComponent throws out
    // of Create.
    Form* f = form.get();
    forms_.push_back(std::move(form));
    if (!mainForm_) mainForm_ = f;
    f->Create();
}

void Application::Dispatch(MSG& msg) {
    struct Current {
        const MSG*& slot;
        const MSG* saved;
        ~Current() { slot = saved; }
    } current{current_, std::exchange(current_, &msg)};
    bool handled = false;
    if (OnMessage) OnMessage(msg, handled);
    if (handled) return;
    // Dialog keys (Tab, Enter, Esc) for the visible form the message belongs to.
    if (msg.hwnd) {
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        // IsDialogMessageW takes the message when it is a dialog key; hidden forms and the utility
        // window are skipped so their keys go through normal dispatch.
        if (root && root != utility_ && IsWindowVisible(root) && IsDialogMessageW(root, &msg)) return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

int Application::Run() {
    if (ShowMainForm && mainForm_) mainForm_->Show();
    MSG msg{};
    BOOL r;
    while ((r = GetMessageW(&msg, nullptr, 0, 0)) != 0 && r != -1) Dispatch(msg);
    SetEvent(detail::LoopEndedEvent());
    detail::DiscardPendingSynchronize();
    // After WM_QUIT, wParam holds the code passed to Terminate.
    return r == 0 ? static_cast<int>(msg.wParam) : 0;
}

void Application::Terminate(int exitCode) { PostQuitMessage(exitCode); }

// Dispatches everything already queued without waiting; returns false when a quit request is
// found, so a caller's own loop can stop while Run still gets the quit.
bool Application::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for Run()
            return false;
        }
        Dispatch(msg);
    }
    return true;
}

// Waits for one message; returns false on WM_QUIT or an error, and unlike ProcessMessages this
// consumes the quit message.
bool Application::HandleMessage() {
    MSG msg;
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r == 0 || r == -1) return false;
    Dispatch(msg);
    return true;
}

void Application::ShowError(const std::wstring& text) {
    std::wstring shown = text;
    // Ensures a final full stop: "Disk full" becomes "Disk full.", and empty text becomes ".".
    if (shown.empty() || shown.back() != L'.') shown += L'.';
    if (errorBox_) errorBox_(title_, shown);
}

void Application::HandleException() {
    // Must be called inside a catch block: the bare throw rethrows the exception being handled,
    // and with none std::terminate is called.
    try {
        throw;
    } catch (const std::exception& e) {
        ShowError(Widen(e.what()));
    } catch (...) {
        ShowError(L"Unknown error");
    }
}

Application::ErrorBoxFn Application::SetErrorBox(ErrorBoxFn box) {
    // A null box restores the default; the previous box is returned so a caller can put it back
    // later.
    return std::exchange(errorBox_, box ? std::move(box) : ErrorBoxFn(DefaultErrorBox));
}

LRESULT CALLBACK Application::UtilityProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Timer ids arrive in wParam for both WM_TIMER and the apply message, while synchronize
    // requests carry their data in lParam.
    switch (msg) {
        case WM_TIMER:
            Timer::Tick(wParam);
            return 0;
        case detail::kMsgTimerApply:
            Timer::Apply(wParam);
            return 0;
        case detail::kMsgSynchronize:
            detail::RunSynchronize(lParam);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace lnt::winui
