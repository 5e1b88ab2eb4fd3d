// A form: a top-level window whose Win32 class name is the form's class name (other processes
// find lnt's main window by it). Closing a form only hides it; its window lives until the
// process ends. Create forms with App().CreateForm(ref), which creates the window and runs
// FormCreate.
//
// Thread: GUI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

namespace lnt::winui {

enum class BorderStyle { Sizeable, Dialog };

class Form {
public:
    explicit Form(std::wstring className);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    HWND Handle() const { return hwnd_; }
    const std::wstring& ClassName() const { return className_; }

    // These may be set before the window exists (in the constructor) or after.
    void SetCaption(const std::wstring& caption);
    std::wstring Caption() const;
    void SetClientSize(int width, int height);
    SIZE ClientSize() const;
    void SetBorderStyle(BorderStyle style);  // Dialog: fixed frame, no resizing, no maximise
    void CenterOnScreen();

    // Shows the form (modeless) and brings it to the front; a visible form keeps its contents.
    void Show();
    void Hide();
    bool Visible() const;
    void BringToFront();

    // The form's font; child controls take it too.
    HFONT Font() const;

    // WM_COMMAND from a child window (its notification code is passed on).
    void OnCommand(HWND child, std::function<void(WORD code)> handler);
    // Any message the form receives about a child window (WM_NOTIFY, WM_HSCROLL/WM_VSCROLL,
    // WM_CTLCOLOR*, WM_DRAWITEM, WM_COMMAND): the handler returns true when it answered it in
    // result. Consulted before OnCommand handlers and before HandleMessage.
    using ChildMessageHandler = std::function<bool(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)>;
    void OnChildMessage(HWND child, ChildMessageHandler handler);

    // Creates the window, then InitializeComponent (errors propagate), then FormCreate (an
    // error there is shown in the error box and the rest of it skipped). Called by CreateForm.
    void Create();

protected:
    // Builds the form's controls; runs right after the window exists.
    virtual void InitializeComponent() {}
    // The creation handler.
    virtual void FormCreate() {}
    // Called when the user closes the form, before it is hidden.
    virtual void FormClose() {}
    // Messages of the form's window; return true when handled (result is then returned).
    // In a visible form, Enter and Esc arrive as WM_COMMAND IDOK / IDCANCEL with lParam 0.
    virtual bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam);
    DWORD Style() const;
    DWORD ExStyle() const;

    std::wstring className_;
    std::wstring caption_;
    int clientWidth_ = 320;
    int clientHeight_ = 240;
    BorderStyle border_ = BorderStyle::Sizeable;
    HWND hwnd_ = nullptr;
    std::map<HWND, std::function<void(WORD)>> commands_;
    std::map<HWND, ChildMessageHandler> childHandlers_;
};

}  // namespace lnt::winui
