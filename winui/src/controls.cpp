/*
 * Implements the controls over Win32 child windows. Each control stores its own object pointer as
 * a window property on its child at creation, and RouteToControl finds it again from the lParam of
 * WM_COMMAND and WM_CTLCOLOR* to call the control's virtual OnCommand or OnCtlColor. Group boxes
 * are subclassed so the notifications of controls inside them are routed there or passed on up to
 * the form. Painted controls share one registered window class whose procedure calls the object's
 * Paint, and Image shrinks pictures by averaging before drawing. InitControls runs lazily from
 * every control creation.
 */
#include "winui/controls.h"

#include <commctrl.h>

#include <algorithm>

#include "winui/controls_spin_rules.h"

namespace lnt::winui {
namespace {

// Property holding the Control* of a child window; set in CreateChild, removed in ~Control.
constexpr wchar_t kControlProp[] = L"LntControl";
constexpr wchar_t kPaintClass[] = L"LntPaintControl";
// Property holding the group box's original window procedure, which GroupBoxProc forwards to.
constexpr wchar_t kGroupBaseProcProp[] = L"LntGroupBaseProc";

// Null for a null handle and for windows not made through CreateChild, such as a SpinEdit's
// up-down, so routing ignores those.
Control* ControlOf(HWND child) {
    return child ? static_cast<Control*>(GetPropW(child, kControlProp)) : nullptr;
}

LRESULT CALLBACK PaintControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;  // Paint covers the whole control
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            // The cast turns away any object that is not a PaintControl; a window whose object is
            // gone paints nothing but still completes BeginPaint/EndPaint so the update region is
            // validated.
            if (auto* c = dynamic_cast<PaintControl*>(ControlOf(hwnd))) {
                RECT rc;
                GetClientRect(hwnd, &rc);
                c->Paint(dc, rc);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_NCHITTEST:
            return HTTRANSPARENT;  // pictures and bevels take no clicks
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// Controls inside a group box are its children, so their notifications reach the box first.
LRESULT CALLBACK GroupBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Routing runs first so a control inside the box answers its own notifications and colours;
    // whatever it does not take is sent to the box's parent, which lets nested boxes pass messages
    // up to the form.
    LRESULT result = 0;
    if (RouteToControl(hwnd, msg, wp, lp, &result)) return result;
    if (msg == WM_COMMAND || msg == WM_NOTIFY) return SendMessageW(GetParent(hwnd), msg, wp, lp);
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN)
        return SendMessageW(GetParent(hwnd), msg, wp, lp);
    if (msg == WM_ERASEBKGND) {
        // A group box paints only its frame and caption, and the form clips its children, so
        // the box fills its inside itself.
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wp), &rc, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    auto base = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kGroupBaseProcProp));
    // WM_NCDESTROY is the last message the window gets: the original procedure and property are
    // restored and removed, yet the saved procedure still receives this message below; without a
    // saved procedure DefWindowProcW answers.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
        RemovePropW(hwnd, kGroupBaseProcProp);
    }
    return base ? CallWindowProcW(base, hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

std::wstring Lower(std::wstring s) {
    // Letter case as the user sees it; CharLowerBuff knows the code page's letters too.
    if (!s.empty()) CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

}  // namespace

// The static flag makes later calls return at once; the paint class must exist before the first
// painted control, which CreateChild ensures by calling this first.
void InitControls() {
    static bool done = false;
    if (done) return;
    // Standard classes plus the up-down class that SpinEdit creates.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PaintControlProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kPaintClass;
    RegisterClassExW(&wc);
    done = true;
}

// The sender's handle in lParam finds the control; menu and accelerator commands carry lParam 0
// and find none. An OnCtlColor returning null declines, so the message falls through to the
// caller's default handling.
bool RouteToControl(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    switch (msg) {
        case WM_COMMAND:
            if (Control* c = ControlOf(reinterpret_cast<HWND>(lp))) {
                c->OnCommand(HIWORD(wp));
                *result = 0;
                return true;
            }
            return false;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            if (Control* c = ControlOf(reinterpret_cast<HWND>(lp))) {
                if (HBRUSH brush = c->OnCtlColor(reinterpret_cast<HDC>(wp))) {
                    *result = reinterpret_cast<LRESULT>(brush);
                    return true;
                }
            }
            return false;
        default:
            return false;
    }
}

bool RouteFormControls(HWND form, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    // Commands made by IsDialogMessage for Enter and Escape carry lParam 0; answering them here
    // keeps them from reaching any handler of IDOK or IDCANCEL.
    if (msg == WM_COMMAND && lp == 0 && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        *result = 0;
        return true;
    }
    return RouteToControl(form, msg, wp, lp, result);
}

Control::~Control() {
    // The window can outlive the object; removing the property stops routing and painting from
    // reaching a destroyed object, and IsWindow skips a window already destroyed with its parent.
    if (hwnd_ && IsWindow(hwnd_)) RemovePropW(hwnd_, kControlProp);
}

void Control::CreateChild(HWND parent, const wchar_t* cls, DWORD style, DWORD ex_style, const std::wstring& text,
                          int x, int y, int w, int h) {
    InitControls();
    // WS_CHILD and WS_VISIBLE are always added to the caller's style; the property is set only
    // when creation succeeded, otherwise hwnd_ stays null.
    hwnd_ = CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (hwnd_) SetPropW(hwnd_, kControlProp, this);
}

void Control::SetEnabled(bool on) { EnableWindow(hwnd_, on ? TRUE : FALSE); }
bool Control::Enabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
// SW_SHOWNA shows without activating, so showing a control does not move focus to it.
void Control::SetVisible(bool on) { ShowWindow(hwnd_, on ? SW_SHOWNA : SW_HIDE); }
// Reads the control's own WS_VISIBLE bit, so it reads true even while the parent is hidden.
bool Control::Visible() const { return (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }

std::wstring Control::Text() const {
    int n = GetWindowTextLengthW(hwnd_);
    // Room for the measured length plus the terminator; the count GetWindowTextW returns decides
    // the final size, and a failure gives an empty string.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(hwnd_, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(n, 0)));
    return s;
}

void Control::SetText(const std::wstring& text) { SetWindowTextW(hwnd_, text.c_str()); }
// TRUE redraws the control in the new font at once.
void Control::SetFont(HFONT font) { SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }
void Control::SetFocus() { ::SetFocus(hwnd_); }

RECT Control::Bounds() const {
    RECT rc{};
    GetWindowRect(hwnd_, &rc);
    // Maps the two screen corners into the parent's client coordinates; e.g. screen (150, 230) in
    // a parent whose client origin is at screen (100, 200) gives (50, 30).
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd_), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// ---- Label

void Label::Create(HWND parent, const std::wstring& text, int x, int y, HFONT font, int w, int h, Align align) {
    // Auto-size: DT_CALCRECT measures the single line in the given font without drawing, the font
    // being selected into the parent's DC only for the measure; a missing width or height replaces
    // both.
    if (w <= 0 || h <= 0) {
        HDC dc = GetDC(parent);
        HGDIOBJ old = SelectObject(dc, font);
        RECT rc{0, 0, 0, 0};
        DrawTextW(dc, text.c_str(), -1, &rc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(parent, dc);
        w = rc.right;
        h = rc.bottom;
    }
    // SS_CENTERIMAGE centres the single line vertically, and SS_NOPREFIX shows & literally instead
    // of underlining the next letter.
    DWORD style = SS_NOPREFIX | (align == Align::Centre ? SS_CENTER | SS_CENTERIMAGE : SS_LEFT);
    CreateChild(parent, L"STATIC", style | WS_CLIPSIBLINGS, 0, text, x, y, w, h);
    SetFont(font);
}

void Label::SetColours(COLORREF text, COLORREF back) {
    custom_colours_ = true;
    text_ = text;
    back_ = back;
    // A brush of the back colour is made on each call; erasing on invalidate makes the new
    // background show at once.
    brush_.reset(CreateSolidBrush(back));
    InvalidateRect(hwnd_, nullptr, TRUE);
}

HBRUSH Label::OnCtlColor(HDC dc) {
    if (!custom_colours_) return nullptr;
    SetTextColor(dc, text_);
    SetBkColor(dc, back_);
    // The returned brush paints the background around the text, while SetBkColor fills the cells
    // behind the text itself.
    return static_cast<HBRUSH>(brush_.get());
}

// ---- Button, check box

void Button::Create(HWND parent, const std::wstring& text, int x, int y, int w, int h, HFONT font) {
    CreateChild(parent, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, text, x, y, w, h);
    SetFont(font);
}

void Button::OnCommand(WORD code) {
    if (code == BN_CLICKED && OnClick) OnClick();
}

void CheckBox::Create(HWND parent, const std::wstring& text, int x, int y, int w, int h, HFONT font) {
    // BS_AUTOCHECKBOX toggles its own check on a click before BN_CLICKED arrives, so OnClick reads
    // the new state through Checked.
    CreateChild(parent, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0, text, x, y, w, h);
    SetFont(font);
}

// An indeterminate state reads as unchecked.
bool CheckBox::Checked() const { return SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void CheckBox::SetChecked(bool on) { SendMessageW(hwnd_, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

void CheckBox::OnCommand(WORD code) {
    if (code == BN_CLICKED && OnClick) OnClick();
}

// ---- Edit, spin edit

void Edit::Create(HWND parent, int x, int y, int w, int h, HFONT font, bool password) {
    DWORD style = ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP | (password ? ES_PASSWORD : 0);
    CreateChild(parent, L"EDIT", style, WS_EX_CLIENTEDGE, L"", x, y, w, h);
    SetFont(font);
    // Sets '*' as the masking character in place of the system default.
    if (password) SendMessageW(hwnd_, EM_SETPASSWORDCHAR, L'*', 0);
}

void Edit::OnCommand(WORD code) {
    // Only EN_KILLFOCUS is passed on, so subclasses can react to the field losing focus.
    if (code == EN_KILLFOCUS) OnKillFocus();
}

void SpinEdit::Create(HWND parent, int x, int y, int w, int h, HFONT font, int min, int max) {
    min_ = min;
    max_ = max;
    // The pair fills w x h exactly: the up-down at the right, the edit beside it (the system's
    // own alignment lets the two overlap by a border, which would move the field).
    const int arrows = GetSystemMetrics(SM_CXVSCROLL);
    Edit::Create(parent, x, y, w - arrows, h, font);
    updown_ = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                              WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_ARROWKEYS,
                              x + w - arrows, y, arrows, h, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    // UDM_SETRANGE32 takes min in wParam and max in lParam.
    SendMessageW(updown_, UDM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
    // With UDS_SETBUDDYINT the up-down writes its position into the buddy edit's text on every
    // arrow click.
    SendMessageW(updown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(hwnd_), 0);
    // Re-applies the intended rectangle after the buddy is attached.
    SetWindowPos(updown_, nullptr, x + w - arrows, y, arrows, h, SWP_NOZORDER | SWP_NOACTIVATE);
    // Starts with min in both the edit text and the up-down position.
    SetValue(min);
}

int SpinEdit::Value() const {
    std::wstring w = Text();
    std::string narrow(w.size(), '?');
    // Non-ASCII characters become '?', which is no digit, so text containing them reads as min.
    std::transform(w.begin(), w.end(), narrow.begin(), [](wchar_t c) { return c < 128 ? char(c) : '?'; });
    return SpinValueFromText(narrow, min_, max_);
}

void SpinEdit::SetValue(long long v) {
    // Text and up-down position are set together so arrow clicks continue from the clamped value;
    // e.g. with range [0, 100], SetValue(250) shows 100.
    int value = ClampSpinValue(v, min_, max_);
    SetText(std::to_wstring(value));
    SendMessageW(updown_, UDM_SETPOS32, 0, value);
}

// Normalises typed text when the field loses focus: "  42 " becomes "42", "abc" becomes min, and
// 500 with max 100 becomes 100.
void SpinEdit::OnKillFocus() { SetValue(Value()); }

// ---- Combo box

void ComboBox::Create(HWND parent, int x, int y, int w, HFONT font, int drop_height) {
    // For a drop-down list the height is that of the field plus its opened list, not of the closed
    // field.
    CreateChild(parent, L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, L"", x, y, w, drop_height);
    SetFont(font);
}

void ComboBox::AddItem(const std::wstring& text) {
    // Without CBS_SORT, each new entry goes to the end of the list.
    SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int ComboBox::Count() const { return static_cast<int>(SendMessageW(hwnd_, CB_GETCOUNT, 0, 0)); }
int ComboBox::ItemIndex() const { return static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0)); }
// An index of -1 clears the selection.
void ComboBox::SetItemIndex(int index) { SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

std::wstring ComboBox::Item(int index) const {
    LRESULT n = SendMessageW(hwnd_, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // An index out of range gives an empty string; the buffer has room for the terminator
    // CB_GETLBTEXT writes.
    if (n == CB_ERR) return {};
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    n = SendMessageW(hwnd_, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
    s.resize(n == CB_ERR ? 0 : static_cast<size_t>(n));
    return s;
}

void ComboBox::SelectText(const std::wstring& text) {
    // Whole texts, trailing blanks included ("Panasonic BL-C111 " is a model of its own).
    const std::wstring wanted = Lower(text);
    // The first match wins when entries repeat; with no match the selection is cleared rather than
    // left as it was.
    for (int i = 0, n = Count(); i < n; ++i) {
        if (Lower(Item(i)) == wanted) {
            SetItemIndex(i);
            return;
        }
    }
    SetItemIndex(-1);
}

void ComboBox::OnCommand(WORD code) {
    // CBN_SELENDOK also comes when the user picks the entry that was already selected.
    if (code == CBN_SELENDOK && OnChange) OnChange();
}

// ---- Group box

void GroupBox::Create(HWND parent, const std::wstring& text, int x, int y, int w, int h, HFONT font) {
    // WS_EX_CONTROLPARENT lets Tab move into the controls inside the box, and WS_CLIPCHILDREN
    // keeps the box from painting over them.
    CreateChild(parent, L"BUTTON", BS_GROUPBOX | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, text, x, y, w, h);
    SetFont(font);
    // Plain subclassing: it needs nothing beyond the system's first common-controls version.
    SetPropW(hwnd_, kGroupBaseProcProp,
             reinterpret_cast<HANDLE>(SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc))));
}

// ---- Painted controls

void PaintControl::CreatePainted(HWND parent, int x, int y, int w, int h) {
    // Painted controls get no WS_TABSTOP; WS_CLIPSIBLINGS keeps them from drawing over overlapping
    // siblings.
    CreateChild(parent, kPaintClass, WS_CLIPSIBLINGS, 0, L"", x, y, w, h);
}

void Bevel::Create(HWND parent, int x, int y, int w, int h, Shape shape) {
    shape_ = shape;
    CreatePainted(parent, x, y, w, h);
}

void Bevel::Paint(HDC dc, const RECT& client) {
    RECT rc = client;
    // The background is filled here because the class skips WM_ERASEBKGND.
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    if (shape_ == Shape::Box) {
        DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
    } else {
        DrawEdge(dc, &rc, EDGE_ETCHED, BF_BOTTOM);
    }
}

void Image::Create(HWND parent, int x, int y, int w, int h, bool stretch) {
    stretch_ = stretch;
    CreatePainted(parent, x, y, w, h);
}

void Image::SetPicture(int width, int height, const uint8_t* bits) {
    // A picture of the same size keeps the buffer; another size reallocates and zeroes it, so a
    // null bits pointer after a resize leaves it black.
    if (width != picture_.width || height != picture_.height) picture_.Resize(width, height);
    // Copies exactly StrideFor(width) * height bytes, so bits must hold at least that many.
    if (bits) std::copy_n(bits, picture_.bits.size(), picture_.bits.begin());
    // An auto-sized image takes the picture's size while keeping its position.
    if (!stretch_ && hwnd_)
        SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

namespace {

// Each target pixel is the mean of the source pixels it covers. Used when the picture is
// reduced in both directions: StretchBlt's halftone mode is not averaging everywhere.
void Reduce(const Picture24& src, int w, int h, Picture24* dst) {
    // Each target pixel covers source columns [x0, x1) and rows [y0, y1) from integer division, at
    // least one of each; e.g. width 10 reduced to 4 gives [0, 2), [2, 5), [5, 7), [7, 10).
    if (dst->width != w || dst->height != h) dst->Resize(w, h);
    for (int ty = 0; ty < h; ++ty) {
        const int y0 = ty * src.height / h, y1 = std::max(y0 + 1, (ty + 1) * src.height / h);
        uint8_t* out = dst->TopRow(ty);
        for (int tx = 0; tx < w; ++tx) {
            const int x0 = tx * src.width / w, x1 = std::max(x0 + 1, (tx + 1) * src.width / w);
            unsigned sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                // TopRow counts from the top in both pictures, so rows correspond in screen order
                // despite the bottom-up storage.
                const uint8_t* in = src.TopRow(y) + x0 * 3;
                for (int x = x0; x < x1; ++x, in += 3) {
                    sum[0] += in[0];
                    sum[1] += in[1];
                    sum[2] += in[2];
                }
            }
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            // Rounds the mean to nearest: a sum of 5 over n = 2 gives (5 + 1) / 2 = 3.
            for (int c = 0; c < 3; ++c) out[tx * 3 + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
}

}  // namespace

void Image::Paint(HDC dc, const RECT& client) {
    // The class skips erasing, so Paint must cover the control itself; an empty picture is painted
    // black.
    if (picture_.width <= 0 || picture_.height <= 0) {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = picture_.width;
    bi.bmiHeader.biHeight = picture_.height;  // bottom-up, as Picture24 is laid out
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    // A non-stretching image is drawn at its own size from the control's top-left corner.
    int w = stretch_ ? client.right - client.left : picture_.width;
    int h = stretch_ ? client.bottom - client.top : picture_.height;
    const Picture24* shown = &picture_;
    // Averaging is used only when both sides shrink: 640x480 into 320x240 is averaged, while
    // 640x480 into 800x240 goes straight to StretchDIBits; the header then takes the reduced size,
    // which is drawn 1:1.
    if (w > 0 && h > 0 && w < picture_.width && h < picture_.height) {
        Reduce(picture_, w, h, &reduced_);
        shown = &reduced_;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = h;
    }
    // For any other size change halftone keeps thin lines better than dropping pixels does.
    SetStretchBltMode(dc, HALFTONE);
    // The brush origin has to be set after switching to HALFTONE, or the halftone pattern is
    // misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, 0, 0, w, h, 0, 0, shown->width, shown->height, shown->bits.data(), &bi, DIB_RGB_COLORS,
                  SRCCOPY);
}

bool LoadBitmapResource(HMODULE module, const wchar_t* name, Picture24* out) {
    // LR_CREATEDIBSECTION keeps the resource's own colour format instead of converting it to the
    // screen's.
    HBITMAP bmp = static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bmp) return false;
    BITMAP info{};
    bool ok = GetObjectW(bmp, sizeof info, &info) == sizeof info && info.bmWidth > 0 && info.bmHeight > 0;
    if (ok) {
        out->Resize(info.bmWidth, info.bmHeight);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = info.bmWidth;
        bi.bmiHeader.biHeight = info.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        bi.bmiHeader.biCompression = BI_RGB;
        HDC dc = GetDC(nullptr);
        // GetDIBits converts whatever format the bitmap has into 24-bit bottom-up rows laid out as
        // Picture24 expects; success means every row was copied, and on failure out has already
        // been resized.
        ok = GetDIBits(dc, bmp, 0, static_cast<UINT>(info.bmHeight), out->bits.data(), &bi, DIB_RGB_COLORS) ==
             info.bmHeight;
        ReleaseDC(nullptr, dc);
    }
    // The loaded bitmap is deleted on every path once it exists.
    DeleteObject(bmp);
    return ok;
}

}  // namespace lnt::winui
