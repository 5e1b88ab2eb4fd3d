// lnt's start-up when one of its windows cannot be created (no desktop heap left, a broken
// display session): the error box, an exit code that is not 0, and no icon left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../settings/registry_sandbox.h"
#include "camera_seam.h"
#include "shell_fake.h"
#include "startup.h"
#include "winui/application.h"

namespace lnt {
namespace {

// Refuses the creation of every window of one class, as the system does when it runs out.
HHOOK g_hook = nullptr;
std::wstring g_refusedClass;

LRESULT CALLBACK RefuseWindows(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const wchar_t* cls = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs->lpszClass;
        if (!IS_INTRESOURCE(cls) && g_refusedClass == cls) return 1;
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

TEST(StartUp, AWindowThatCannotBeCreatedShowsTheErrorBoxAndEndsWithAnErrorCode) {
    g_CameraEnabled = false;
    struct {
        const wchar_t* refused;
        bool iconAdded;  // the main form came up and put the icon in before the failure
    } cases[] = {{L"TFormLNT", false}, {L"TFormSettings", true}, {L"TFormPreview", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.refused, c.refused + wcslen(c.refused)));
        test::DeleteSettingsKey();
        test::ShellFake shell;
        std::vector<std::wstring> boxes;
        auto previous = winui::App().SetErrorBox(
            [&](const std::wstring& caption, const std::wstring& text) { boxes.push_back(caption + L"|" + text); });
        g_refusedClass = c.refused;
        g_hook = SetWindowsHookExW(WH_CBT, RefuseWindows, nullptr, GetCurrentThreadId());
        ASSERT_NE(g_hook, nullptr);
        // Should the start-up run its message loop after all, this ends it at once.
        PostQuitMessage(77);

        const int exitCode = RunLnt();

        UnhookWindowsHookEx(g_hook);
        MSG quit;
        EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the message loop ran";
        winui::App().SetErrorBox(previous);
        winui::App().OnMessage = nullptr;
        CloseHandle(g_InstanceMutex);  // the next case starts as a first instance again
        g_InstanceMutex = nullptr;

        EXPECT_EQ(exitCode, kStartFailed);
        EXPECT_NE(exitCode, 0);
        EXPECT_EQ(boxes, std::vector<std::wstring>{L"Lanternis|Error creating window."});
        if (c.iconAdded) {
            ASSERT_FALSE(test::ShellFake::calls.empty());
            EXPECT_EQ(test::ShellFake::calls.front().message, static_cast<DWORD>(NIM_ADD));
            EXPECT_EQ(test::ShellFake::calls.back().message, static_cast<DWORD>(NIM_DELETE)) << "icon left behind";
        } else {
            EXPECT_TRUE(test::ShellFake::calls.empty());
        }
    }
    test::DeleteSettingsKey();
}

}  // namespace
}  // namespace lnt
