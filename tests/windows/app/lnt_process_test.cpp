// lnt.exe as other processes see it: started, steered by posted messages, watched through its
// exit code, its windows and the registry.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../settings/registry_sandbox.h"
#include "../common/lnt_process.h"
#include "common/stream_token.h"
#include "common/unique_handle.h"

namespace lnt {
namespace {

constexpr UINT kRelease = 12024;
constexpr UINT kSettings = 12025;
using test::WaitFor;

// lnt.exe of this build.
class Lnt : public test::LntProcess {
public:
    Lnt() : LntProcess(LNT_EXE) {}
};

class LntProcess : public ::testing::Test {
protected:
    void SetUp() override {
        test::DeleteSettingsKey();
        // A configured address: the settings dialog does not open by itself a second after start.
        test::SetText(test::kCameraPath, "Hostname", "127.0.0.2");
        ASSERT_EQ(FindWindowW(L"TFormLNT", nullptr), nullptr) << "an lnt is already running";
    }
    void TearDown() override { test::DeleteSettingsKey(); }
    static std::optional<DWORD> Instances() { return test::GetDword(test::kSettingsPath, "Instances"); }
};

TEST_F(LntProcess, StartsHiddenWithItsFormsInPlaceAndCounterAtZero) {
    test::SetDword(test::kSettingsPath, "Instances", 5);
    Lnt lnt;
    ASSERT_TRUE(lnt.Started());
    HWND main = lnt.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(IsWindowVisible(main));
    for (const wchar_t* cls : {L"TFormSettings", L"TFormAbout", L"TFormPreview"}) {
        HWND w = lnt.Window(cls);
        EXPECT_NE(w, nullptr) << cls;
        EXPECT_FALSE(IsWindowVisible(w)) << cls;
    }
    EXPECT_EQ(Instances(), 0u);
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, L"LNT_MUTEX_ID");
    EXPECT_NE(m, nullptr);
    if (m) CloseHandle(m);
}

TEST_F(LntProcess, SecondStartEndsAtOnceAndLeavesTheFirstAlone) {
    Lnt first;
    HWND main = first.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    // "Instances" stored as text: the second process reads 1 and writes it back as a number.
    test::SetText(test::kSettingsPath, "Instances", "7");
    Lnt second;
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.ExitCode(), 0u);
    EXPECT_EQ(Instances(), 1u);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(first.Window(L"TFormLNT"), main);
    EXPECT_FALSE(IsWindowVisible(first.Window(L"TFormSettings")));
}

TEST_F(LntProcess, ReleaseCountsDownAndEndsAtZeroWhateverTheStoredCounter) {
    struct Case {
        const char* what;
        void (*store)();
        DWORD written;
        bool ends;
    };
    const Case cases[] = {
        {"counter missing", [] { RegDeleteKeyValueA(HKEY_CURRENT_USER, test::kSettingsPath, "Instances"); }, 0, true},
        {"counter 0", [] { test::SetDword(test::kSettingsPath, "Instances", 0); }, 0, true},
        {"counter -5", [] { test::SetDword(test::kSettingsPath, "Instances", static_cast<DWORD>(-5)); }, 0, true},
        // The bottom of the range: one less would wrap round to the top.
        {"counter 0x80000000", [] { test::SetDword(test::kSettingsPath, "Instances", 0x80000000u); }, 0, true},
        {"counter as text (read as 1)", [] { test::SetText(test::kSettingsPath, "Instances", "7"); }, 0, true},
        {"counter 0x7FFFFFFF", [] { test::SetDword(test::kSettingsPath, "Instances", 0x7FFFFFFFu); }, 0x7FFFFFFEu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lnt lnt;
        HWND main = lnt.WaitForMainWindow();
        ASSERT_NE(main, nullptr);
        c.store();
        PostMessageW(main, kRelease, 0, 0);
        if (c.ends) {
            EXPECT_EQ(lnt.ExitCode(), 0u);
            EXPECT_EQ(Instances(), c.written);
        } else {
            EXPECT_TRUE(WaitFor([&] { return Instances() == c.written; }));
            EXPECT_TRUE(lnt.Running());
        }
    }
}

// Another application's filter that streams holds a stream token: a release from some other
// filter must not end lnt under it, and when that application dies without its release (the
// token vanishes with its process), lnt ends by itself.
TEST_F(LntProcess, HeldStreamTokenKeepsLntRunningAndItsVanishingEndsIt) {
    UniqueKernelHandle token = CreateStreamToken();
    ASSERT_TRUE(token);
    Lnt lnt;
    HWND main = lnt.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    test::SetDword(test::kSettingsPath, "Instances", 1);
    PostMessageW(main, kRelease, 0, 0);
    EXPECT_TRUE(WaitFor([] { return Instances() == 0u; }));
    EXPECT_TRUE(lnt.Running());
    token.reset();  // as when its process is killed: no release message
    EXPECT_EQ(lnt.ExitCode(), 0u);
    EXPECT_EQ(CountHeldStreamTokens(), 0);

    // An application that dies at once, before lnt has looked even once: lnt still ends.
    token = CreateStreamToken();
    Lnt early;
    ASSERT_NE(early.WaitForMainWindow(), nullptr);
    token.reset();
    EXPECT_EQ(early.ExitCode(), 0u);
}

TEST_F(LntProcess, CounterOfThreeSurvivesTwoReleasesAndEndsOnTheThird) {
    Lnt lnt;
    HWND main = lnt.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    test::SetDword(test::kSettingsPath, "Instances", 3);
    // The message counts whatever window of lnt's GUI thread it is posted to.
    PostMessageW(lnt.Window(L"TFormAbout"), kRelease, 0, 0);
    EXPECT_TRUE(WaitFor([] { return Instances() == 2u; }));
    EXPECT_TRUE(lnt.Running());
    PostMessageW(main, kRelease, 0, 0);
    EXPECT_TRUE(WaitFor([] { return Instances() == 1u; }));
    EXPECT_TRUE(lnt.Running());
    PostMessageW(main, kRelease, 0, 0);
    EXPECT_EQ(lnt.ExitCode(), 0u);
    EXPECT_EQ(Instances(), 0u);
}

TEST_F(LntProcess, SettingsMessageBringsUpTheSettingsForm) {
    Lnt lnt;
    HWND main = lnt.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    HWND settings = lnt.Window(L"TFormSettings");
    ASSERT_NE(settings, nullptr);
    PostMessageW(main, kSettings, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(settings) != FALSE; }));
    // Closing only hides it; the message shows the same window again.
    PostMessageW(settings, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(settings); }));
    PostMessageW(main, kSettings, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(settings) != FALSE; }));
    EXPECT_EQ(lnt.Window(L"TFormSettings"), settings);
    EXPECT_FALSE(IsWindowVisible(main));
    // A release that ends the program while the dialog is open ends it all the same.
    PostMessageW(main, kRelease, 0, 0);
    EXPECT_EQ(lnt.ExitCode(), 0u);
}

TEST_F(LntProcess, ReleaseWhileTheTrayMenuIsOpenStillEndsTheProgram) {
    Lnt lnt;
    HWND main = lnt.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    HWND icon = lnt.Window(L"TTrayIconWindow");
    ASSERT_NE(icon, nullptr);
    // A right press on the icon, as the shell reports it, opens the tray menu.
    PostMessageW(icon, WM_USER + 1, 0, WM_RBUTTONDOWN);
    ASSERT_TRUE(WaitFor([&] { return lnt.Window(L"#32768") && IsWindowVisible(lnt.Window(L"#32768")); }))
        << "the tray menu did not open";
    PostMessageW(main, kRelease, 0, 0);
    EXPECT_EQ(lnt.ExitCode(), 0u);
    EXPECT_EQ(Instances(), 0u);
}

TEST_F(LntProcess, ControlMessagesToOtherWindowsDuringTheTrayMenuOrAMessageBoxStillCount) {
    struct {
        const char* why;
        bool box;              // the settings dialog's information box; else the tray menu
        const wchar_t* target; // where the messages go
    } cases[] = {
        {"tray menu open, messages to the preview window", false, L"TFormPreview"},
        {"message box open, messages to the about box", true, L"TFormAbout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Lnt lnt;
        HWND main = lnt.WaitForMainWindow();
        ASSERT_NE(main, nullptr);
        HWND settings = lnt.Window(L"TFormSettings");
        HWND target = lnt.Window(c.target);
        ASSERT_NE(target, nullptr);
        if (c.box) {
            // Picking a resolution brings up the information box, whose loop then runs.
            PostMessageW(main, kSettings, 0, 0);
            ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(settings) != FALSE; }));
            HWND group = FindWindowExW(settings, nullptr, L"Button", L"IP Camera");
            HWND res = nullptr;
            // The second list in the group: the resolution.
            for (HWND w = nullptr; group && (w = FindWindowExW(group, w, L"ComboBox", nullptr)) != nullptr;) res = w;
            ASSERT_NE(res, nullptr);
            SendMessageW(res, CB_SHOWDROPDOWN, TRUE, 0);
            SendMessageW(res, CB_SETCURSEL, 1, 0);
            PostMessageW(res, WM_KEYDOWN, VK_RETURN, 0);
            ASSERT_TRUE(WaitFor([&] { return lnt.Window(L"#32770", L"Information") != nullptr; })) << "no box";
        } else {
            PostMessageW(lnt.Window(L"TTrayIconWindow"), WM_USER + 1, 0, WM_RBUTTONDOWN);
            ASSERT_TRUE(WaitFor([&] { return lnt.Window(L"#32768") && IsWindowVisible(lnt.Window(L"#32768")); }))
                << "the tray menu did not open";
            PostMessageW(target, kSettings, 0, 0);
            EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(settings) != FALSE; })) << "settings message lost";
        }
        PostMessageW(target, kRelease, 0, 0);
        EXPECT_EQ(lnt.ExitCode(), 0u) << "release message lost";
        EXPECT_EQ(Instances(), 0u);
    }
}

TEST_F(LntProcess, IconComesBackWhenTheShellAnnouncesANewTaskbar) {
    Lnt lnt;
    ASSERT_NE(lnt.WaitForMainWindow(), nullptr);
    // The icon as the shell knows it: the window it reports to and the icon's number.
    NOTIFYICONDATAA probe{};
    probe.cbSize = NOTIFYICONDATAA_V1_SIZE;
    probe.hWnd = lnt.Window(L"TTrayIconWindow");
    probe.uID = 0;
    probe.uFlags = 0;  // a change of nothing: succeeds exactly when the shell holds the icon
    ASSERT_NE(probe.hWnd, nullptr);
    auto inNotificationArea = [&] { return Shell_NotifyIconA(NIM_MODIFY, &probe) != FALSE; };
    ASSERT_TRUE(WaitFor(inNotificationArea)) << "the icon is not in the notification area";

    // The shell forgets its icons, as when Explorer restarts, then announces its new taskbar.
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &probe));
        EXPECT_FALSE(inNotificationArea());
        PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        EXPECT_TRUE(WaitFor(inNotificationArea)) << "the icon did not come back";
    }
    EXPECT_TRUE(lnt.Running());
}

}  // namespace
}  // namespace lnt
