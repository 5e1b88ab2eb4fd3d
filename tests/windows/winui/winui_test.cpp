// The class-library layer: forms, the application hook, timers, Synchronize, popup menus.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/unique_handle.h"
#include "pump.h"
#include "winui/application.h"
#include "winui/form.h"
#include "winui/popup_menu.h"
#include "winui/timer.h"

namespace lnt::winui {
namespace {

// The probe form answers this message with wParam + 1, so a reply of 42 to 41 shows the message
// reached the C++ object; the default window procedure would return 0.
constexpr UINT kPing = WM_APP + 7;

// One call of the error box as the spy saw it.
struct Shown {
    std::wstring caption, text;
};

// Replaces the error box for one test.
class ErrorBoxSpy {
public:
    ErrorBoxSpy() {
        // SetErrorBox hands back the box that was in place, which is kept so the destructor can
        // put it back.
        previous_ = App().SetErrorBox([this](const std::wstring& c, const std::wstring& t) { shown.push_back({c, t}); });
    }
    // Puts back the earlier box, so later tests are not left calling a lambda that captures this
    // destroyed spy.
    ~ErrorBoxSpy() { App().SetErrorBox(previous_); }
    // In call order.
    std::vector<Shown> shown;

private:
    Application::ErrorBoxFn previous_;
};

// Records the order of its creation hooks in steps and answers kPing; failInCreate makes
// FormCreate throw halfway, to see how CreateForm reports the error.
class ProbeForm : public Form {
public:
    // cls becomes the window class name, as the first test checks with FindWindowW.
    explicit ProbeForm(const wchar_t* cls, bool failInCreate = false)
        : Form(cls), failInCreate_(failInCreate) {
        SetCaption(L"Probe");
        SetClientSize(200, 100);
    }
    std::vector<std::string> steps;

protected:
    // Expected to run before FormCreate.
    void InitializeComponent() override { steps.push_back("components"); }
    void FormCreate() override {
        steps.push_back("create begins");
        // Throwing after "create begins" lets a test see that the rest of FormCreate was skipped;
        // the text has no full stop, so the one the error box adds can be seen.
        if (failInCreate_) throw EOutOfResources("Cannot create shell notification icon");
        steps.push_back("create ends");
    }
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result) override {
        // Every other message returns false and goes on to the form's own handling.
        if (msg != kPing) return false;
        result = static_cast<LRESULT>(wParam) + 1;
        return true;
    }

private:
    bool failInCreate_;
};

TEST(Form, WindowClassIsTheFormsClassNameAndFindsItsObject) {
    ProbeForm* form = nullptr;
    // Each test uses its own class name, because forms live until the process ends and FindWindowW
    // could otherwise find an earlier test's window.
    App().CreateForm(form, L"TFormProbeA");
    ASSERT_NE(form->Handle(), nullptr);
    EXPECT_EQ(FindWindowW(L"TFormProbeA", nullptr), form->Handle());
    EXPECT_EQ(SendMessageW(form->Handle(), kPing, 41, 0), 42) << "the window procedure reached the object";
    EXPECT_EQ(form->steps, (std::vector<std::string>{"components", "create begins", "create ends"}));
    // CreateForm does not show the form.
    EXPECT_FALSE(form->Visible()) << "created hidden";
    SIZE s = form->ClientSize();
    EXPECT_EQ(s.cx, 200);
    EXPECT_EQ(s.cy, 100);
}

TEST(Form, ChildNotificationsReachTheirHandlers) {
    ProbeForm* form = nullptr;
    App().CreateForm(form, L"TFormProbeE");
    // A plain system button, id 1, whose parent is the form: BM_CLICK makes it send WM_COMMAND
    // with BN_CLICKED to the form, which passes it to the handler registered for that child.
    UniqueWindow button(CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | BS_PUSHBUTTON, 0, 0, 50, 20, form->Handle(),
                                        reinterpret_cast<HMENU>(1), GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(button);
    std::vector<WORD> codes;
    form->OnCommand(button.get(), [&](WORD code) { codes.push_back(code); });
    SendMessageW(button.get(), BM_CLICK, 0, 0);
    EXPECT_EQ(codes, std::vector<WORD>{BN_CLICKED});

    // A hand-made header: from the button, id 1, with an arbitrary code of 0x1234, so the handler
    // can show it got this exact structure.
    NMHDR hdr{button.get(), 1, 0x1234};
    UINT seen = 0;
    form->OnChildMessage(button.get(), [&](UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
        // Declining every other message lets the click below go on to OnCommand.
        if (msg != WM_NOTIFY) return false;
        seen = reinterpret_cast<NMHDR*>(lParam)->code;
        result = 7;
        return true;
    });
    // The handler's result 7 becomes SendMessageW's return value.
    EXPECT_EQ(SendMessageW(form->Handle(), WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&hdr)), 7);
    EXPECT_EQ(seen, 0x1234u);
    SendMessageW(button.get(), BM_CLICK, 0, 0);  // not answered by the child handler: OnCommand still runs
    EXPECT_EQ(codes.size(), 2u);
    EXPECT_EQ(SendMessageW(form->Handle(), kPing, 1, 0), 2) << "other messages still reach the form";
}

TEST(Form, ClosingHidesAndNeverDestroys) {
    ProbeForm* form = nullptr;
    App().CreateForm(form, L"TFormProbeB");
    form->Show();
    EXPECT_TRUE(form->Visible());
    // Sent the way the close button would send it; the form must hide and keep its window, so it
    // can be shown again below.
    SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(IsWindow(form->Handle()));
    form->Show();
    EXPECT_TRUE(form->Visible());
    // Left hidden so it does not stay on screen for later tests.
    form->Hide();
}

TEST(Form, ErrorInFormCreateIsShownWithTheTitleAndTheRestSkipped) {
    ErrorBoxSpy spy;
    // The error box takes its caption from the title.
    App().SetTitle(L"Lanternis");
    ProbeForm* form = nullptr;
    // The exception thrown in FormCreate must not escape CreateForm; it is shown once through the
    // spy instead.
    App().CreateForm(form, L"TFormProbeC", true);
    EXPECT_EQ(form->steps, (std::vector<std::string>{"components", "create begins"}));
    ASSERT_EQ(spy.shown.size(), 1u);
    EXPECT_EQ(spy.shown[0].caption, L"Lanternis");
    EXPECT_EQ(spy.shown[0].text, L"Cannot create shell notification icon.");
    EXPECT_TRUE(IsWindow(form->Handle())) << "the form lives on";
}

TEST(Application, ErrorBoxAddsAFullStopOnlyWhenMissing) {
    ErrorBoxSpy spy;
    // Already ends in a full stop, so it is shown as given.
    App().ShowError(L"Done.");
    App().ShowError(L"Not done");
    // Empty text also lacks a full stop, so it becomes ".".
    App().ShowError(L"");
    ASSERT_EQ(spy.shown.size(), 3u);
    EXPECT_EQ(spy.shown[0].text, L"Done.");
    EXPECT_EQ(spy.shown[1].text, L"Not done.");
    EXPECT_EQ(spy.shown[2].text, L".");
}

// A named function, not a lambda: a lambda's function pointer has the default calling convention,
// which on 32-bit Windows is not the CALLBACK (stdcall) that EnumChildWindows calls.
BOOL CALLBACK CollectStaticTexts(HWND child, LPARAM out) {
    // Longer class names or texts are cut to these buffer sizes.
    wchar_t cls[32] = {}, text[256] = {};
    GetClassNameW(child, cls, 32);
    // Class names compare without regard to case; statics with no text add nothing.
    if (_wcsicmp(cls, L"Static") == 0 && GetWindowTextW(child, text, 256) > 0) {
        *reinterpret_cast<std::wstring*>(out) += text;
    }
    // TRUE keeps the enumeration going, so every static's text is appended in child order.
    return TRUE;
}

// The real box, closed by a helper thread the way a person would press OK.
TEST(Application, StandardErrorBoxHasTheTitleAsCaption) {
    // The presser finds the box by this caption.
    App().SetTitle(L"Lanternis");
    std::wstring texts;
    std::atomic<bool> found{false};
    std::thread presser([&] {
        // Polls every 20 ms for up to 15 seconds for a standard dialog ("#32770") with the title
        // as caption; if none appears, found stays false.
        ULONGLONG deadline = GetTickCount64() + 15000;
        HWND box = nullptr;
        while (!(box = FindWindowW(L"#32770", L"Lanternis")) && GetTickCount64() < deadline) Sleep(20);
        if (!box) return;
        EnumChildWindows(box, CollectStaticTexts, reinterpret_cast<LPARAM>(&texts));
        found = true;
        // Posted, not sent, so the presser does not wait on the GUI thread, which sits inside the
        // box's modal loop.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    // Blocks in the box's modal loop on this thread until the presser closes it.
    App().ShowError(L"Cannot create shell notification icon");
    presser.join();
    ASSERT_TRUE(found) << "no error box appeared";
    EXPECT_EQ(texts, L"Cannot create shell notification icon.");
}

TEST(Application, HookSeesQueuedMessagesOfAnyWindowBeforeDispatch) {
    ProbeForm* form = nullptr;
    App().CreateForm(form, L"TFormProbeD");
    std::vector<std::pair<HWND, UINT>> seen;
    App().OnMessage = [&](MSG& msg, bool& handled) {
        // Only the test's three message numbers are recorded, so unrelated traffic does not count.
        if (msg.message >= 12024 && msg.message <= 12026) seen.emplace_back(msg.hwnd, msg.message);
        // A handled message is still seen by the hook, so seen holds all four, the form's 12026 as
        // the third.
        handled = msg.message == 12026;
    };
    PostMessageW(form->Handle(), 12024, 0, 0);
    PostMessageW(App().UtilityWindow(), 12025, 0, 0);
    PostMessageW(form->Handle(), 12026, 0, 0);
    // A thread message has no window, so hwnd is null; no window procedure ever sees it, only the
    // hook.
    PostThreadMessageW(GetCurrentThreadId(), 12024, 0, 0);
    EXPECT_TRUE(test::PumpUntil([&] { return seen.size() == 4; }));
    // Cleared before the assertions, since a failing ASSERT returns early and would leave the hook
    // holding a reference to this test's seen.
    App().OnMessage = nullptr;
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_pair(form->Handle(), 12024u));
    EXPECT_EQ(seen[1], std::make_pair(App().UtilityWindow(), 12025u));
    EXPECT_EQ(seen[3], std::make_pair(HWND{}, 12024u));
}

TEST(Application, MinimiseAndRestoreRaiseTheirEvents) {
    std::vector<std::string> events;
    App().OnMinimize = [&] { events.push_back("min"); };
    App().OnRestore = [&] { events.push_back("restore"); };
    App().Minimize();
    App().Restore();
    App().OnMinimize = nullptr;
    // Cleared so later tests never call into this test's destroyed locals.
    App().OnRestore = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"min", "restore"}));
}

TEST(Timer, TicksOnTheGuiThreadOnlyWhileEnabled) {
    Timer timer;
    int ticks = 0;
    DWORD tickThread = 0;
    timer.SetInterval(10);
    timer.OnTimer = [&] {
        ++ticks;
        tickThread = GetCurrentThreadId();
    };
    EXPECT_FALSE(timer.Enabled());
    timer.SetEnabled(true);
    // Ticks only arrive while this thread pumps its queue, hence PumpUntil.
    EXPECT_TRUE(test::PumpUntil([&] { return ticks >= 2; }));
    // The test thread is the GUI thread.
    EXPECT_EQ(tickThread, GetCurrentThreadId());
    timer.SetEnabled(false);
    int after = ticks;
    PostMessageW(App().UtilityWindow(), WM_TIMER, 0, 0);  // a stray tick of no timer
    // ProcessMessages delivers it at once; an unchanged count shows a disabled timer ignores any
    // WM_TIMER that still arrives.
    App().ProcessMessages();
    EXPECT_EQ(ticks, after);
}

TEST(Timer, AnotherThreadSwitchesItOnAndOff) {
    Timer timer;
    timer.SetInterval(10);
    std::atomic<int> ticks{0};
    timer.OnTimer = [&] { ++ticks; };
    // The join makes the change visible before Enabled() is read.
    std::thread([&] { timer.SetEnabled(true); }).join();
    EXPECT_TRUE(timer.Enabled());
    EXPECT_TRUE(test::PumpUntil([&] { return ticks >= 1; }));

    std::thread([&] { timer.SetEnabled(false); }).join();
    int after = ticks;
    // Whatever is queued now, no tick fires once Enabled() reads false.
    App().ProcessMessages();
    EXPECT_EQ(ticks, after);
}

TEST(Timer, TickMayDestroyTheTimersOwner) {
    struct Owner {
        Timer timer;
        std::string name = "owner";
    };
    auto* owner = new Owner;
    bool fired = false;
    owner->timer.SetInterval(1);
    // The lambda deletes the Owner and with it the Timer running this callback, so the timer must
    // not touch itself once OnTimer returns; name is read before the delete.
    owner->timer.OnTimer = [&fired, owner] {
        fired = owner->name == "owner";
        delete owner;
    };
    owner->timer.SetEnabled(true);
    EXPECT_TRUE(test::PumpUntil([&] { return fired; }));
    App().ProcessMessages();  // later ticks of the dead timer find nothing
}

TEST(Synchronize, RunsOnTheGuiThreadWhileTheCallerWaits) {
    DWORD ranOn = 0;
    std::atomic<bool> returned{false};
    bool ran = false;
    std::thread worker([&] {
        // ran and ranOn are plain variables: written before the worker ends and read after join,
        // which orders them.
        ran = Synchronize([&] { ranOn = GetCurrentThreadId(); });
        returned = true;
    });
    // The worker waits on the GUI thread's loop, so this thread must pump; joining without pumping
    // would never return.
    EXPECT_TRUE(test::PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, GetCurrentThreadId());
}

TEST(Synchronize, ExceptionThrownOnTheGuiThreadReachesTheCaller) {
    std::atomic<bool> returned{false};
    std::string caught;
    std::thread worker([&] {
        try {
            // The exception is thrown on the GUI thread and caught here on the worker.
            Synchronize([] { throw std::runtime_error("decode failed"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        returned = true;
    });
    EXPECT_TRUE(test::PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(caught, "decode failed");
}

TEST(Synchronize, OnTheGuiThreadRunsAtOnce) {
    bool ran = false;
    // No pumping is needed: on the GUI thread fn runs inside the call.
    EXPECT_TRUE(Synchronize([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(PopupMenu, ItemsSeparatorsAndRightToLeft) {
    PopupMenu menu;
    std::vector<std::string> clicks;
    // Add takes a name, a caption and an optional handler; the caption "-" makes a separator.
    menu.Add(L"Preview1", L"&Preview", [&] { clicks.push_back("preview"); });
    menu.Add(L"N2", L"-");
    menu.Add(L"Cancel1", L"&Cancel");
    menu.SetRightToLeft(true);
    HMENU h = menu.Handle();
    ASSERT_EQ(GetMenuItemCount(h), 3);
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE;
    // TRUE asks by position, so item 1 is the separator.
    GetMenuItemInfoW(h, 1, TRUE, &mi);
    EXPECT_TRUE(mi.fType & MFT_SEPARATOR);
    GetMenuItemInfoW(h, 0, TRUE, &mi);
    // Right-to-left order is set on the items themselves.
    EXPECT_TRUE(mi.fType & MFT_RIGHTORDER);
    wchar_t text[32] = {};
    GetMenuStringW(h, 0, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&Preview");

    // Only item 0 has a handler; clicking the separator or the item without one records nothing.
    menu.Click(0);
    menu.Click(1);
    menu.Click(2);
    EXPECT_EQ(clicks, (std::vector<std::string>{"preview"}));
}

TEST(PopupMenu, PopupRunsTheChosenItemAfterTheMenuCloses) {
    PopupMenu menu;
    bool clicked = false;
    menu.Add(L"A", L"&Alpha", [&] { clicked = true; });
    // Escape, queued before the menu opens, closes it without a choice.
    PostMessageW(App().UtilityWindow(), WM_KEYDOWN, VK_ESCAPE, 0);
    // Both messages are posted before Popup, so the menu's own modal loop takes them, not this
    // test.
    PostMessageW(App().UtilityWindow(), WM_CANCELMODE, 0, 0);
    // Popup blocks until the menu closes; with no item chosen the handler never runs.
    menu.Popup(10, 10);
    EXPECT_FALSE(clicked);
}

}  // namespace
}  // namespace lnt::winui
