// The application object of lnt's small class library over Win32: the GUI thread's message
// loop with an application-wide hook, the title and icon, the forms (created in order, the
// first one becoming the main form), minimise/restore events, and the standard error box.
//
// Threads: everything here belongs to the GUI thread, the thread that first calls
// Application::Instance(), unless a member says otherwise.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lnt::winui {

class Form;

// Errors of the class library; what() is ANSI text, shown as is in the error box.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EOutOfResources : public Error {
public:
    using Error::Error;
};

class Application {
public:
    // The single application object; never destroyed (it lives until the process ends).
    static Application& Instance();

    // Sees every message the GUI thread's loop takes from its queue, before dispatch.
    // Setting handled to true stops the message there.
    using MessageHook = std::function<void(MSG& msg, bool& handled)>;
    MessageHook OnMessage;

    // Raised by Minimize()/Restore() (also from the main form's system menu).
    std::function<void()> OnMinimize;
    std::function<void()> OnRestore;
    void Minimize();  // hides the main form, then OnMinimize
    void Restore();   // shows the main form in its normal state, then OnRestore

    const std::wstring& Title() const { return title_; }
    void SetTitle(std::wstring title);

    // The program's icon ("MAINICON" resource, else the system's application icon); not owned
    // by the caller.
    HICON Icon() const { return icon_; }

    // Whether Run() shows the main form when the loop starts.
    bool ShowMainForm = true;

    // Constructs a form, stores it in ref, creates its window and runs its creation handler.
    // The first form created becomes the main form. Forms live until the process ends.
    template <class T, class... Args>
    T* CreateForm(T*& ref, Args&&... args) {
        auto form = std::make_unique<T>(std::forward<Args>(args)...);
        ref = form.get();
        AdoptForm(std::move(form));
        return ref;
    }
    Form* MainForm() const { return mainForm_; }
    // The application's own top-level window (the main form's), or nullptr before it exists.
    HWND Handle() const;

    // The queued message this loop is handling right now (hook or dispatch), or nullptr. A window
    // procedure that gets a posted message which is not this one got it from a modal loop of the
    // system (a popup menu, a message box), which the hook never sees.
    const MSG* CurrentMessage() const { return current_; }

    // Runs the message loop until Terminate() or WM_QUIT; returns the quit code.
    int Run();
    void Terminate(int exitCode = 0);
    // Handles every message now waiting in the queue, hook included; false once WM_QUIT was seen.
    bool ProcessMessages();
    // Takes one message from the queue (waiting for one) and handles it; false on WM_QUIT.
    bool HandleMessage();

    // The standard error box: the application title as caption, a full stop added when the text
    // lacks one. HandleException() shows the exception in flight (call it inside a catch block).
    void ShowError(const std::wstring& text);
    void HandleException();

    // Seam for the error box, so tests never wait on a person. Returns the previous one.
    using ErrorBoxFn = std::function<void(const std::wstring& caption, const std::wstring& text)>;
    ErrorBoxFn SetErrorBox(ErrorBoxFn box);

    // Any thread.
    DWORD GuiThreadId() const { return guiThread_; }
    bool IsGuiThread() const { return GetCurrentThreadId() == guiThread_; }

    // A hidden window of the GUI thread that hosts timers, Synchronize and popup menus.
    HWND UtilityWindow() const { return utility_; }

    // The shared dialog font ("MS Sans Serif", 8 pt).
    HFONT DefaultFont() const { return font_; }

private:
    Application();
    void AdoptForm(std::unique_ptr<Form> form);
    void Dispatch(MSG& msg);
    static LRESULT CALLBACK UtilityProc(HWND, UINT, WPARAM, LPARAM);

    DWORD guiThread_;
    HWND utility_ = nullptr;
    HICON icon_ = nullptr;
    HFONT font_ = nullptr;
    std::wstring title_;
    std::vector<std::unique_ptr<Form>> forms_;
    Form* mainForm_ = nullptr;
    ErrorBoxFn errorBox_;
    const MSG* current_ = nullptr;

    friend class Timer;
    friend bool Synchronize(std::function<void()> fn);
};

inline Application& App() { return Application::Instance(); }

// Called on a worker thread: runs fn on the GUI thread while the caller waits, and re-throws
// there any exception fn threw. On the GUI thread itself fn simply runs.
// Returns true when fn ran. A call queued before the loop ends still runs (the loop's end
// yields to queued messages). Once Run() has returned, Synchronize returns false at once
// without running fn, and a caller already waiting is released with false: a worker never
// waits for a loop that will not run again. Never call it while the GUI thread waits for the
// caller (a join on the GUI thread): that deadlocks, as it would with any such call.
bool Synchronize(std::function<void()> fn);

// The program's "MAINICON" icon resource: size 0 gives the shared default-size icon (not to be
// destroyed), another size a new icon the caller destroys; nullptr when there is none.
HICON LoadMainIcon(int size);

// Registers the window class (once; later calls find it registered) and creates a hidden,
// ownerless tool window of it. Top-level rather than message-only: such a window can own a popup
// menu and receives the broadcasts of the end of the log-on session. `param` reaches WM_NCCREATE.
HWND CreateHiddenToolWindow(const wchar_t* className, WNDPROC proc, void* param);

// ANSI (the system code page) <-> UTF-16.
std::wstring Widen(std::string_view ansi);
std::string Narrow(std::wstring_view wide);

}  // namespace lnt::winui
