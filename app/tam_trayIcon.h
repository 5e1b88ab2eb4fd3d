// TTrayIcon: one icon in the notification area for as long as the object lives, added again
// whenever the shell's taskbar starts anew ("TaskbarCreated"). The shell's mouse notifications
// for it become events; a right press opens the popup menu.
//
// Thread: GUI thread only (the shell's notifications arrive as messages to its hidden window).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "common/unique_handle.h"
#include "winui/icon.h"
#include "winui/popup_menu.h"

namespace lnt {

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// A set of keys and buttons held down.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32;

class TTrayIcon;
using TNotifyEvent = std::function<void(TTrayIcon* sender)>;
using TMouseMoveEvent = std::function<void(TTrayIcon* sender, TShiftState shift, int x, int y)>;
using TMouseEvent = std::function<void(TTrayIcon* sender, TMouseButton button, TShiftState shift, int x, int y)>;

// The shell's entry point for notification icons. Tests put a stand-in here to watch or
// refuse the calls; nothing in lnt changes it.
using ShellNotifyIconFn = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAA data);
extern ShellNotifyIconFn g_ShellNotifyIcon;

class TTrayIcon {
public:
    static constexpr UINT kCallbackMessage = WM_USER + 1;  // 1025
    static constexpr std::size_t kTipLimit = 63;

    // Adds the icon (the application's icon, the application title as tip). Throws
    // winui::EOutOfResources("Cannot create shell notification icon") when the shell refuses.
    // Takes over the application's minimise and restore events.
    explicit TTrayIcon(void* owner = nullptr);
    // Removes the icon, and gives back the application's events and the hidden window.
    virtual ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& value) { ApplyHint(value); }
    const winui::Icon& Icon() const { return FIcon; }
    void SetIcon(const winui::Icon& value) { ApplyIcon(value); }
    winui::PopupMenu* PopupMenu = nullptr;  // not owned

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnMinimize;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnRestore;

    // The hidden window the shell reports to, and the record as last sent to the shell.
    HWND Handle() const { return FWindow.get(); }
    const NOTIFYICONDATAA& Data() const { return FData; }

    static TShiftState KeyboardShiftState();

protected:
    virtual void ApplyHint(const std::string& value);
    virtual void ApplyIcon(const winui::Icon& value);
    virtual void PopupAtCursor();
    virtual void FireClick();
    virtual void FireDblClick();
    virtual void DeleteIcon();
    virtual void FireMouseMove(TShiftState shift, int x, int y);
    virtual void FireMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void FireMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual LRESULT TrayWndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void ModifyIcon();
    virtual void MinimizeApp();
    virtual void RestoreApp();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void SetTip(const std::string& text);

    NOTIFYICONDATAA FData{};
    winui::Icon FIcon;
    std::string FHint;
    bool FLeftDown = false;
    UniqueWindow FWindow;
    bool FOwnsAppEvents = false;
};

}  // namespace lnt
