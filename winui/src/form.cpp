/*
 * Wraps a Win32 top-level window. Create registers the window class once per name, sizes the
 * window from the requested client area and passes this Form to CreateWindowExW, so that WndProc
 * can store it in GWLP_USERDATA. WndProc then routes each message to Proc. Proc tries per-child
 * handlers first, then the virtual HandleMessage, then WM_COMMAND handlers keyed by child handle,
 * and finally the default window procedure. Setters store their values and touch the window only
 * once it exists, so they can be called before Create.
 */
#include "winui/form.h"

#include <set>

#include "winui/application.h"

namespace lnt::winui {
namespace {

void RegisterFormClass(const std::wstring& name, WNDPROC proc) {
    // The set is heap-allocated and never freed, so it stays valid even during static destruction.
    static auto* registered = new std::set<std::wstring>;
    if (registered->count(name)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = App().Icon();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name.c_str();
    // A class that already exists in the process also counts as registered. Any other failure
    // leaves the name out, so the next Create tries to register it again.
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) registered->insert(name);
}

}  // namespace

Form::Form(std::wstring className) : className_(std::move(className)) {}

Form::~Form() {
    if (hwnd_) {
        // Clearing the stored pointer first means the messages sent during DestroyWindow go to
        // DefWindowProcW instead of into the Form being destroyed.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

DWORD Form::Style() const {
    DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    // Only Sizeable adds a thick frame and minimize/maximize boxes. Dialog differs only by its
    // extended style.
    if (border_ == BorderStyle::Sizeable) style |= WS_OVERLAPPEDWINDOW;
    return style;
}

DWORD Form::ExStyle() const {
    return WS_EX_CONTROLPARENT | (border_ == BorderStyle::Dialog ? WS_EX_DLGMODALFRAME : 0);
}

void Form::Create() {
    if (hwnd_) return;
    RegisterFormClass(className_, WndProc);
    // AdjustWindowRectEx grows the client rectangle by the caption and borders, so the requested
    // size applies to the client area rather than to the outer window.
    RECT r{0, 0, clientWidth_, clientHeight_};
    AdjustWindowRectEx(&r, Style(), FALSE, ExStyle());
    HWND hwnd = CreateWindowExW(ExStyle(), className_.c_str(), caption_.c_str(), Style(), CW_USEDEFAULT,
                                CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), this);
    if (!hwnd) throw EOutOfResources("Error creating window");
    // hwnd_ is already set at this point, because WndProc stored it during WM_NCCREATE inside
    // CreateWindowExW.
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
    // Exceptions from InitializeComponent reach the caller of Create, whereas those from
    // FormCreate go to the application's handler.
    InitializeComponent();
    try {
        FormCreate();
    } catch (...) {
        App().HandleException();
    }
}

void Form::SetCaption(const std::wstring& caption) {
    caption_ = caption;
    if (hwnd_) SetWindowTextW(hwnd_, caption_.c_str());
}

std::wstring Form::Caption() const { return caption_; }

void Form::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
    if (!hwnd_) return;
    RECT r{0, 0, width, height};
    // Uses the window's current styles, which are the same ones SetBorderStyle has just written.
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE Form::ClientSize() const {
    if (!hwnd_) return SIZE{clientWidth_, clientHeight_};
    RECT r{};
    GetClientRect(hwnd_, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void Form::SetBorderStyle(BorderStyle style) {
    border_ = style;
    if (!hwnd_) return;
    // Keeps WS_VISIBLE so that changing the border does not hide a window that is shown.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(Style() | (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE)));
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, static_cast<LONG_PTR>(ExStyle()));
    // The frame thickness changes with the style, so the outer size is recomputed to keep the same
    // client area.
    SetClientSize(clientWidth_, clientHeight_);
    // SWP_FRAMECHANGED makes Windows recompute the non-client area after the style change.
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Form::CenterOnScreen() {
    if (!hwnd_) return;
    RECT r{};
    GetWindowRect(hwnd_, &r);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // For example, a work area 1920 wide starting at 0 and a window 800 wide give x = 560.
    int x = work.left + ((work.right - work.left) - (r.right - r.left)) / 2;
    int y = work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2;
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Show() {
    if (!hwnd_) return;
    // A minimized window is restored rather than merely shown.
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    BringToFront();
}

void Form::Hide() {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

bool Form::Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

void Form::BringToFront() {
    if (!hwnd_) return;
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(hwnd_);
}

HFONT Form::Font() const { return App().DefaultFont(); }

void Form::OnCommand(HWND child, std::function<void(WORD code)> handler) {
    commands_[child] = std::move(handler);
}

void Form::OnChildMessage(HWND child, ChildMessageHandler handler) {
    childHandlers_[child] = std::move(handler);
}

namespace {

// The child window a message is about, or nullptr.
HWND ChildOf(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<HWND>(lParam);
        case WM_NOTIFY:
            return lParam ? reinterpret_cast<NMHDR*>(lParam)->hwndFrom : nullptr;
        case WM_DRAWITEM:
            // A zero wParam in WM_DRAWITEM means a menu item is being drawn, so there is no child
            // control.
            return wParam && lParam ? reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

bool Form::HandleMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT CALLBACK Form::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE is the first message that carries lpCreateParams. Messages that arrive earlier
    // find no stored Form and fall through to DefWindowProcW below.
    if (msg == WM_NCCREATE) {
        auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // WM_NCDESTROY is the last message the window receives. Detaching here leaves hwnd_ null, so a
    // later Create builds a new window.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (form) form->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    if (!form) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return form->Proc(msg, wParam, lParam);
}

LRESULT Form::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // ChildOf is skipped entirely when no child handlers are registered.
    if (HWND child = childHandlers_.empty() ? nullptr : ChildOf(msg, wParam, lParam)) {
        auto it = childHandlers_.find(child);
        if (it != childHandlers_.end()) {
            auto handler = it->second;  // the handler may change the table
            if (handler(msg, wParam, lParam, result)) return result;
        }
    }
    if (HandleMessage(msg, wParam, lParam, result)) return result;
    switch (msg) {
        case WM_CLOSE:
            // Closing only hides the window. It lives on until the Form itself is destroyed.
            FormClose();
            Hide();
            return 0;
        case WM_COMMAND:
            if (lParam) {
                auto it = commands_.find(reinterpret_cast<HWND>(lParam));
                if (it != commands_.end()) {
                    auto handler = it->second;  // the handler may change the table
                    handler(HIWORD(wParam));
                    return 0;
                }
            }
            break;
        case WM_SYSCOMMAND:
            // For the main form, minimize and restore are handed to the application instead of the
            // window. The mask drops the low four bits, which the system uses internally.
            if (this == App().MainForm()) {
                if ((wParam & 0xFFF0) == SC_MINIMIZE) {
                    App().Minimize();
                    return 0;
                }
                if ((wParam & 0xFFF0) == SC_RESTORE) {
                    App().Restore();
                    return 0;
                }
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

}  // namespace lnt::winui
