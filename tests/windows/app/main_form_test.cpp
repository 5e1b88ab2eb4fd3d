// The hidden main form in this process: its creation handler, the tray menu, the settings message.
#include <gtest/gtest.h>

#include "../settings/registry_sandbox.h"
#include "camera_seam.h"
#include "frmGlobal.h"
#include "settings/frmSettings.h"
#include "settings/tam_registry.h"
#include "shell_fake.h"
#include "ui/frmAbout.h"
#include "ui/frmPreview.h"
#include "winui/application.h"

namespace lnt {
namespace {

using test::ShellFake;

class MainForm : public ::testing::Test {
protected:
    void SetUp() override {
        g_CameraEnabled = false;  // the shell alone: no reader connecting in the background
        test::DeleteSettingsKey();
        winui::App().SetTitle(L"Lanternis");
        previousBox_ = winui::App().SetErrorBox([this](const std::wstring& c, const std::wstring& t) {
            boxes.push_back(c + L"|" + t);
        });
        if (!FormSettings) {
            // The three other forms, as start-up creates them after the main form.
            winui::App().CreateForm(FormSettings);
            winui::App().CreateForm(FormAbout);
            winui::App().CreateForm(FormPreview, 320, 240);
        }
        TargetWidth = -1;
        TargetHeight = -1;
    }
    void TearDown() override {
        winui::App().OnMessage = nullptr;  // a stray release message must not end the test program
        winui::App().SetErrorBox(previousBox_);
        for (winui::Form* f : {static_cast<winui::Form*>(FormSettings), static_cast<winui::Form*>(FormAbout),
                               static_cast<winui::Form*>(FormPreview)}) {
            f->Hide();
        }
        test::DeleteSettingsKey();
    }
    TFormLNT* Create() {
        TFormLNT* form = nullptr;
        winui::App().CreateForm(form);
        return form;
    }
    ShellFake shell;
    std::vector<std::wstring> boxes;

private:
    winui::Application::ErrorBoxFn previousBox_;
};

TEST(TargetSize, OnlyTheExactTextGivesTheSmallSize) {
    struct {
        const char* res;
        std::int32_t w, h;
    } cases[] = {{"320x240", 320, 240}, {"640x480", 640, 480}, {"320X240", 640, 480},
                 {"320x240 ", 640, 480}, {"", 640, 480},       {"1024x768", 640, 480}};
    for (const auto& c : cases) {
        TargetSize s = TargetSizeFromRes(c.res);
        EXPECT_EQ(s.Width, c.w) << c.res;
        EXPECT_EQ(s.Height, c.h) << c.res;
    }
}

TEST_F(MainForm, ResFromTheRegistryFixesTheTargetSize) {
    struct {
        const char* why;
        const char* res;  // nullptr: value missing
        std::int32_t w, h;
    } cases[] = {
        {"missing", nullptr, 320, 240},  {"empty text", "", 320, 240},    {"small", "320x240", 320, 240},
        {"large", "640x480", 640, 480},  {"capital X", "320X240", 640, 480}, {"other text", "800x600", 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::DeleteSettingsKey();
        if (c.res) test::SetText(test::kCameraPath, "Res", c.res);
        TargetWidth = TargetHeight = -1;
        TFormLNT* form = Create();
        EXPECT_EQ(TargetWidth, c.w);
        EXPECT_EQ(TargetHeight, c.h);
        EXPECT_TRUE(form->FTrayIcon);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainForm, CreationBuildsTheTrayIconWithMenuPictureAndDoubleClick) {
    TFormLNT* form = Create();
    EXPECT_EQ(form->ClassName(), L"TFormLNT");
    EXPECT_EQ(form->Caption(), L"FormLNT");
    ASSERT_TRUE(form->FTrayIcon);
    EXPECT_EQ(form->FTrayIcon->PopupMenu, &form->SysTrayPopupMenu);
    // Added with the application's icon, then given Image1's picture.
    ASSERT_EQ(ShellFake::calls.size(), 2u);
    EXPECT_EQ(ShellFake::calls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_STREQ(ShellFake::calls[0].data.szTip, "Lanternis");
    EXPECT_EQ(ShellFake::calls[1].message, static_cast<DWORD>(NIM_MODIFY));

    const winui::PopupMenu& m = form->SysTrayPopupMenu;
    const wchar_t* expected[][2] = {{L"Preview1", L"&Preview"}, {L"N2", L"-"},  {L"Settings1", L"&Settings"},
                                    {L"About1", L"&About"},     {L"N1", L"-"},  {L"Cancel1", L"&Cancel"}};
    ASSERT_EQ(m.Count(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(m[i].Name, expected[i][0]);
        EXPECT_EQ(m[i].Caption, expected[i][1]);
    }
    EXPECT_TRUE(m.RightToLeft());
    EXPECT_FALSE(m.AutoPopup);

    // A double click on the icon opens the preview; the menu items open their forms.
    SendMessageW(form->FTrayIcon->Handle(), TTrayIcon::kCallbackMessage, 0, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(FormPreview->Visible());
    form->SysTrayPopupMenu.Click(3);
    EXPECT_TRUE(FormAbout->Visible());
    form->SysTrayPopupMenu.Click(2);
    EXPECT_TRUE(FormSettings->Visible());
    EXPECT_FALSE(form->Visible()) << "the main form is never shown";
}

TEST_F(MainForm, RefusedIconShowsTheErrorBoxAndSkipsTheRestOfCreation) {
    ShellFake::refuseAdd = true;
    test::SetText(test::kCameraPath, "Res", "640x480");
    TFormLNT* form = Create();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"Lanternis|Cannot create shell notification icon.");
    EXPECT_FALSE(form->FTrayIcon);
    EXPECT_EQ(TargetWidth, -1) << "Res is not read after the error";
    EXPECT_TRUE(IsWindow(form->Handle()));
    EXPECT_TRUE(winui::App().OnMessage) << "the hook went in before the error";
}

TEST_F(MainForm, SettingsMessageToAnyWindowShowsTheSettingsForm) {
    Create();
    FormSettings->Hide();
    PostMessageW(FormAbout->Handle(), LNT_MSG_SETTINGS, 0, 0);
    winui::App().ProcessMessages();
    EXPECT_TRUE(FormSettings->Visible());
    // Again while open: it stays open and comes to the front.
    PostMessageW(FormSettings->Handle(), LNT_MSG_SETTINGS, 0, 0);
    winui::App().ProcessMessages();
    EXPECT_TRUE(FormSettings->Visible());
}

TEST_F(MainForm, SettingsMessageDispatchedByAModalLoopStillCounts) {
    TFormLNT* form = Create();
    FormSettings->Hide();
    // A popup menu's or message box's own loop takes the message and dispatches it straight to
    // the window: the application's hook never sees it.
    PostMessageW(form->Handle(), LNT_MSG_SETTINGS, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, form->Handle(), LNT_MSG_SETTINGS, LNT_MSG_SETTINGS, PM_REMOVE));
    DispatchMessageW(&msg);
    EXPECT_TRUE(FormSettings->Visible());

    // Taken by the application's own loop, the hook handles it once and the form leaves it be.
    FormSettings->Hide();
    int hooked = 0;
    auto hook = winui::App().OnMessage;
    winui::App().OnMessage = [&](MSG& m, bool& handled) {
        if (m.message == LNT_MSG_SETTINGS) ++hooked;
        hook(m, handled);
    };
    PostMessageW(form->Handle(), LNT_MSG_SETTINGS, 0, 0);
    winui::App().ProcessMessages();
    EXPECT_EQ(hooked, 1);
    EXPECT_TRUE(FormSettings->Visible());
}

// What a popup menu's or a message box's own loop does: take whatever is queued and dispatch it
// straight to its window, without the application's hook.
void RunForeignModalLoop() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

TEST_F(MainForm, ControlMessagesToAnyWindowOfTheThreadCountOnceInEveryLoop) {
    TFormLNT* form = Create();
    struct {
        const char* why;
        HWND target;  // nullptr: posted to the thread
    } targets[] = {
        {"main form", form->Handle()},
        {"about box", FormAbout->Handle()},
        {"preview window", FormPreview->Handle()},
        {"settings dialog", FormSettings->Handle()},
        {"a control of the settings dialog", FormSettings->edHostname.Handle()},
        {"tray icon window", form->FTrayIcon->Handle()},
        {"the library's utility window", winui::App().UtilityWindow()},
        {"no window", nullptr},
    };
    auto post = [](HWND target, UINT message) {
        if (target) return PostMessageW(target, message, 0, 0);
        return PostThreadMessageW(GetCurrentThreadId(), message, 0, 0);
    };
    // The application's hook, counted; the settings message stops at the count (showing the
    // dialog is the hook's own business, tested above, and slow under wine).
    int settings = 0, releases = 0;
    auto hook = winui::App().OnMessage;
    winui::App().OnMessage = [&](MSG& m, bool& handled) {
        handled = false;
        if (m.message == LNT_MSG_SETTINGS) {
            ++settings;
            return;
        }
        if (m.message == LNT_MSG_RELEASE) ++releases;
        hook(m, handled);
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.why);
        for (bool modal : {true, false}) {
            SCOPED_TRACE(modal ? "a modal loop of the system" : "the application's loop");
            settings = releases = 0;
            ASSERT_TRUE(post(t.target, LNT_MSG_SETTINGS));
            // A counter of 3 survives the release; counted once, it reads 2.
            test::SetDword(test::kSettingsPath, "Instances", 3);
            ASSERT_TRUE(post(t.target, LNT_MSG_RELEASE));
            if (modal) {
                RunForeignModalLoop();
            } else {
                winui::App().ProcessMessages();
            }
            EXPECT_EQ(settings, 1);
            EXPECT_EQ(releases, 1);
            EXPECT_EQ(test::GetDword(test::kSettingsPath, "Instances"), 2u);
        }
    }
}

}  // namespace
}  // namespace lnt
