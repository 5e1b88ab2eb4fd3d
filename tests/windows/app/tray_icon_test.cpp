// TTrayIcon driven the way the shell drives it: callback messages posted to its window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_fake.h"
#include "tam_trayIcon.h"
#include "winui/application.h"

namespace lnt {
namespace {

using test::ShellCall;
using test::ShellFake;

// Records events by name; the popup is recorded instead of opened.
class RecordingTray : public TTrayIcon {
public:
    // Every handler funnels into Note, which also checks that the sender is this tray; press and
    // release events get their button from Name, so a left press with ssLeft set records "down
    // left".
    RecordingTray() {
        OnClick = [this](TTrayIcon* s) { Note(s, "click"); };
        OnDblClick = [this](TTrayIcon* s) { Note(s, "dblclick"); };
        OnMouseMove = [this](TTrayIcon* s, TShiftState, int, int) { Note(s, "move"); };
        OnMouseDown = [this](TTrayIcon* s, TMouseButton b, TShiftState sh, int, int) { Note(s, "down" + Name(b, sh)); };
        OnMouseUp = [this](TTrayIcon* s, TMouseButton b, TShiftState sh, int, int) { Note(s, "up" + Name(b, sh)); };
    }
    std::vector<std::string> events;
    // SendMessageW runs the tray's window procedure before returning, so the events are complete
    // when the test reads them with no message pump; wParam 0 matches the uID the icon is added
    // with.
    void Post(UINT mouseMessage) { SendMessageW(Handle(), kCallbackMessage, 0, mouseMessage); }

protected:
    // Replaces opening the menu, which would block the test, with a record that is made only when
    // a menu is attached.
    void PopupAtCursor() override {
        if (PopupMenu) events.push_back("popup");
    }

private:
    void Note(TTrayIcon* sender, std::string what) {
        EXPECT_EQ(sender, this);
        events.push_back(std::move(what));
    }
    // Any button other than left or right is named middle; a shift state lacking the button's own
    // flag adds " (flag missing)", so a wrong flag shows up as a mismatched event string.
    static std::string Name(TMouseButton b, TShiftState sh) {
        std::string n = b == TMouseButton::mbLeft ? " left" : b == TMouseButton::mbRight ? " right" : " middle";
        // The button's own flag is in the shift state.
        TShiftState own = b == TMouseButton::mbLeft ? ssLeft : b == TMouseButton::mbRight ? ssRight : ssMiddle;
        if (!(sh & own)) n += " (flag missing)";
        return n;
    }
};

// lParams are the mouse messages sent in order; withMenu defaults to true, and only the
// right-press case without a menu sets it false.
struct MouseCase {
    const char* name;
    std::vector<UINT> lParams;
    std::vector<std::string> events;
    bool withMenu = true;
};

// Per the table, a click is raised between press and release, and the release that follows a
// double click raises no second click.
const MouseCase kMouseCases[] = {
    {"click fires on release", {WM_LBUTTONDOWN, WM_LBUTTONUP}, {"down left", "click", "up left"}},
    {"release without press is no click", {WM_LBUTTONUP}, {"up left"}},
    {"double click: one click, one double click, no second click",
     {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP},
     {"down left", "click", "up left", "dblclick", "up left"}},
    {"right press: mouse down, then the menu", {WM_RBUTTONDOWN, WM_RBUTTONUP}, {"down right", "popup", "up right"}},
    {"right press without a menu: only mouse down", {WM_RBUTTONDOWN}, {"down right"}, false},
    {"right and middle double clicks", {WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK}, {"dblclick", "dblclick"}},
    {"middle button", {WM_MBUTTONDOWN, WM_MBUTTONUP}, {"down middle", "up middle"}},
    {"move", {WM_MOUSEMOVE}, {"move"}},
    {"other mouse messages do nothing", {WM_MOUSEWHEEL, WM_XBUTTONDOWN, 0}, {}},
};

// The fake and the menu are shared by all cases, but each case gets a fresh tray, so no events
// carry over from one case to the next.
TEST(TrayIcon, MouseMessagesBecomeEventsByTheTable) {
    ShellFake shell;
    winui::PopupMenu menu;
    for (const auto& c : kMouseCases) {
        SCOPED_TRACE(c.name);
        RecordingTray tray;
        if (c.withMenu) tray.PopupMenu = &menu;
        for (UINT m : c.lParams) tray.Post(m);
        EXPECT_EQ(tray.events, c.events);
    }
}

// Unlike Post, PostMessageW only queues the messages, so nothing is recorded until ProcessMessages
// drains this thread's queue.
TEST(TrayIcon, PostedCallbackMessagesReachTheIconThroughTheLoop) {
    ShellFake shell;
    RecordingTray tray;
    PostMessageW(tray.Handle(), TTrayIcon::kCallbackMessage, 0, WM_LBUTTONDOWN);
    PostMessageW(tray.Handle(), TTrayIcon::kCallbackMessage, 0, WM_LBUTTONUP);
    winui::App().ProcessMessages();
    EXPECT_EQ(tray.events, (std::vector<std::string>{"down left", "click", "up left"}));
}

// The add must use the V1 record size, uID 0 and callback message 1025 (WM_USER + 1); leaving the
// scope destroys the tray, which must make NIM_DELETE the second call.
TEST(TrayIcon, AddsTheFirstFormOfTheRecordWithTitleAsTip) {
    ShellFake shell;
    winui::App().SetTitle(L"Lanternis");
    {
        TTrayIcon tray;
        ASSERT_EQ(ShellFake::calls.size(), 1u);
        const NOTIFYICONDATAA& d = ShellFake::calls[0].data;
        EXPECT_EQ(ShellFake::calls[0].message, static_cast<DWORD>(NIM_ADD));
        EXPECT_EQ(d.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V1_SIZE));
        EXPECT_EQ(d.hWnd, tray.Handle());
        EXPECT_EQ(d.uID, 0u);
        EXPECT_EQ(d.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
        EXPECT_EQ(d.uCallbackMessage, 1025u);
        EXPECT_NE(d.hIcon, nullptr);
        EXPECT_STREQ(d.szTip, "Lanternis");
    }
    ASSERT_EQ(ShellFake::calls.size(), 2u);
    EXPECT_EQ(ShellFake::calls[1].message, static_cast<DWORD>(NIM_DELETE));
}

// The 70-character title is cut to 63 characters, leaving room for the terminator; an empty title
// drops NIF_TIP. The title is set back at the end because App() is shared with later tests.
TEST(TrayIcon, TipIsCutTo63AndLeftOutForAnEmptyTitle) {
    ShellFake shell;
    winui::App().SetTitle(std::wstring(70, L'x'));
    {
        TTrayIcon tray;
        EXPECT_EQ(std::string(ShellFake::calls[0].data.szTip), std::string(63, 'x'));
    }
    winui::App().SetTitle(L"");
    {
        TTrayIcon tray;
        EXPECT_EQ(ShellFake::calls.back().data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON));
    }
    winui::App().SetTitle(L"Lanternis");
}

// The calls are cleared after construction, so the indices below count only changes; the first
// SetHint("") matches the empty starting hint and sends nothing.
TEST(TrayIcon, HintAndIconGoToTheShellOnlyWhenTheyChange) {
    ShellFake shell;
    TTrayIcon tray;
    ShellFake::calls.clear();

    tray.SetHint("");  // the hint starts empty
    EXPECT_TRUE(ShellFake::calls.empty());
    tray.SetHint(std::string(80, 'h'));
    ASSERT_EQ(ShellFake::calls.size(), 1u);
    EXPECT_EQ(ShellFake::calls[0].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(std::string(ShellFake::calls[0].data.szTip), std::string(63, 'h'));
    EXPECT_TRUE(ShellFake::calls[0].data.uFlags & NIF_TIP);
    tray.SetHint(std::string(80, 'h'));
    EXPECT_EQ(ShellFake::calls.size(), 1u) << "unchanged hint: no shell call";
    // Clearing the hint is still a change: a NIM_MODIFY is sent, but without NIF_TIP.
    tray.SetHint("");
    ASSERT_EQ(ShellFake::calls.size(), 2u);
    EXPECT_FALSE(ShellFake::calls[1].data.uFlags & NIF_TIP);

    // The changed icon is checked against the handle the tray reports after SetIcon.
    tray.SetIcon(tray.Icon());
    EXPECT_EQ(ShellFake::calls.size(), 2u) << "its own icon: no shell call";
    winui::Icon other(LoadIconW(nullptr, IDI_WARNING));
    tray.SetIcon(other);
    ASSERT_EQ(ShellFake::calls.size(), 3u);
    EXPECT_EQ(ShellFake::calls[2].data.hIcon, tray.Icon().Handle());
}

// With refuseAdd set, the fake returns FALSE for NIM_ADD, so the constructor must throw; FAIL is
// reached only if it does not.
TEST(TrayIcon, RefusedIconRaisesOutOfResources) {
    ShellFake shell;
    ShellFake::refuseAdd = true;
    try {
        TTrayIcon tray;
        FAIL() << "no error";
    } catch (const winui::EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "Cannot create shell notification icon");
    }
}

// The one call so far is the add: the query answers 1, allowing the session to end, and a
// cancelled end must leave the icon in place.
TEST(TrayIcon, EndOfSessionRemovesTheIcon) {
    ShellFake shell;
    TTrayIcon tray;
    EXPECT_EQ(SendMessageW(tray.Handle(), WM_QUERYENDSESSION, 0, 0), 1);
    SendMessageW(tray.Handle(), WM_ENDSESSION, FALSE, 0);  // log-off cancelled
    EXPECT_EQ(ShellFake::calls.size(), 1u);
    SendMessageW(tray.Handle(), WM_ENDSESSION, TRUE, 0);
    ASSERT_EQ(ShellFake::calls.size(), 2u);
    EXPECT_EQ(ShellFake::calls[1].message, static_cast<DWORD>(NIM_DELETE));
}

// The hint and icon are changed after construction, so the re-add must carry their current values,
// not those the icon was created with.
TEST(TrayIcon, TaskbarCreatedBroadcastAddsTheIconAgainAsItIsNow) {
    ShellFake shell;
    winui::App().SetTitle(L"Lanternis");
    TTrayIcon tray;
    tray.SetHint("Lanternis: camera 192.0.2.7");
    winui::Icon other(LoadIconW(nullptr, IDI_WARNING));
    tray.SetIcon(other);
    ShellFake::calls.clear();

    // Broadcast to every top-level window, as the shell does when its taskbar starts again
    // (other icons of this test program answer it too).
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_NE(taskbarCreated, 0u);
    // The broadcast also reaches other windows of this program, so only the calls made for this
    // tray's window are counted.
    auto callsOfThisIcon = [&] {
        std::vector<ShellCall> mine;
        for (const ShellCall& c : ShellFake::calls)
            if (c.data.hWnd == tray.Handle()) mine.push_back(c);
        return mine;
    };
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, taskbarCreated, 0, 0));
    winui::App().ProcessMessages();
    std::vector<ShellCall> calls = callsOfThisIcon();
    ASSERT_EQ(calls.size(), 1u);
    const NOTIFYICONDATAA& d = calls[0].data;
    EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(d.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V1_SIZE));
    EXPECT_EQ(d.uID, 0u);
    EXPECT_EQ(d.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(d.uCallbackMessage, 1025u);
    EXPECT_EQ(d.hIcon, tray.Icon().Handle());
    EXPECT_STREQ(d.szTip, "Lanternis: camera 192.0.2.7");

    // Every restart of the shell, not just the first.
    SendMessageW(tray.Handle(), taskbarCreated, 0, 0);
    EXPECT_EQ(callsOfThisIcon().size(), 2u);
}

// While the tray exists it handles the application's minimise and restore; once it is destroyed,
// App().OnMinimize must be empty again, so the later Minimize records nothing.
TEST(TrayIcon, TakesOverMinimiseAndRestoreAndGivesThemBack) {
    ShellFake shell;
    std::vector<std::string> events;
    {
        TTrayIcon tray;
        tray.OnMinimize = [&](TTrayIcon*) { events.push_back("min"); };
        tray.OnRestore = [&](TTrayIcon*) { events.push_back("restore"); };
        winui::App().Minimize();
        winui::App().Restore();
    }
    winui::App().Minimize();  // no icon any more: nothing of it runs
    EXPECT_EQ(events, (std::vector<std::string>{"min", "restore"}));
    EXPECT_FALSE(winui::App().OnMinimize);
}

}  // namespace
}  // namespace lnt
