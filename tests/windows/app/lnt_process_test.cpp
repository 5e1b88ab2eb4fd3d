// lnt.exe as other processes see it: started, steered by posted messages, watched through its
// exit code, its windows and the registry.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../settings/registry_sandbox.h"
#include "common/unique_handle.h"

namespace lnt {
namespace {

constexpr UINT kRelease = 12024;
constexpr UINT kSettings = 12025;
constexpr DWORD kBound = 15000;  // a bound for wine, never a delay

// The Linux path of the build, as the wine prefix's Z: drive shows it.
std::wstring ExePath() {
    std::string p = LNT_EXE;
    std::wstring w = L"Z:";
    for (char c : p) w += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return w;
}

// Polls for a condition for at most kBound: another process's state has no event to wait on.
template <class Pred>
bool WaitFor(Pred done) {
    ULONGLONG deadline = GetTickCount64() + kBound;
    while (!done()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(20);
    }
    return true;
}

class Lnt {
public:
    Lnt() {
        std::wstring cmd = L"\"" + ExePath() + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            process_.reset(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    ~Lnt() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), 99);
            WaitForSingleObject(process_.get(), kBound);
        }
    }
    bool Started() const { return static_cast<bool>(process_); }
    bool Running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    std::optional<DWORD> ExitCode(DWORD waitMs = kBound) const {
        if (WaitForSingleObject(process_.get(), waitMs) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }
    DWORD Pid() const { return GetProcessId(process_.get()); }

    // The window of the given class that belongs to this process.
    HWND Window(const wchar_t* cls) const {
        HWND w = nullptr;
        while ((w = FindWindowExW(nullptr, w, cls, nullptr)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == Pid()) return w;
        }
        return nullptr;
    }
    HWND WaitForMainWindow() const {
        HWND w = nullptr;
        // The preview window is created last: once it exists start-up is through.
        WaitFor([&] { return (w = Window(L"TFormLNT")) && Window(L"TFormPreview"); });
        return w;
    }

private:
    UniqueKernelHandle process_;
};

class LntProcess : public ::testing::Test {
protected:
    void SetUp() override {
        test::DeleteSettingsKey();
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

TEST_F(LntProcess, ReleaseWithCounterMissingOrZeroEndsWithCodeZero) {
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "counter missing" : "counter 0");
        Lnt lnt;
        HWND main = lnt.WaitForMainWindow();
        ASSERT_NE(main, nullptr);
        if (missing) RegDeleteKeyValueA(HKEY_CURRENT_USER, test::kSettingsPath, "Instances");
        PostMessageW(main, kRelease, 0, 0);
        EXPECT_EQ(lnt.ExitCode(), 0u);
        EXPECT_EQ(Instances(), 0u);
    }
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

}  // namespace
}  // namespace lnt
