// The three windows of the real lnt.exe, driven from this separate process by window messages
// the way a person's clicks and keys reach them; the outcome is read from the live windows, the
// screen and the registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../settings/credential_fakes.h"
#include "../settings/registry_sandbox.h"
#include "../common/lnt_process.h"
#include "../ui/screenshot.h"
#include "common/unique_handle.h"
#include "settings/credentials.h"
#include "settings/tam_rtl.h"

namespace {

// Milliseconds, used both as the timeout for messages sent to the other process and by the waits.
constexpr DWORD kBound = 15000;  // a bound for wine, never a delay

using lnt::test::WaitFor;

// A timeout-bounded WM_GETTEXT, so a hung target process cannot block the test. The 256-character
// buffer caps the text at 255 characters.
std::wstring TextOf(HWND h) {
    wchar_t buf[256] = {};
    SendMessageTimeoutW(h, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, kBound, nullptr);
    return buf;
}

// The direct child of `parent` whose top-left corner is at (x, y) of the parent's client area.
HWND ChildAt(HWND parent, int x, int y) {
    // Walks only the direct children, in Z order. Each screen rectangle is mapped into the
    // parent's client coordinates, and the first exact corner match wins; nullptr if none matches.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
        if (r.left == x && r.top == y) return c;
    }
    return nullptr;
}

// Drives the built executable as a separate process. SetUp insists that no instance is running,
// found by its main window class, so windows are not mixed up with another one.
class LntWindows : public ::testing::Test {
protected:
    void SetUp() override {
        lnt::test::DeleteSettingsKey();
        ASSERT_EQ(FindWindowW(L"TFormLNT", nullptr), nullptr) << "an lnt is already running";
    }
    void TearDown() override {
        // The process is stopped only if one was started, and before the settings key is deleted.
        if (lnt_) lnt_->Kill();
        lnt::test::DeleteSettingsKey();
    }

    // Launches the executable and waits until its main window exists. The other windows are then
    // found through the process by class and caption.
    void Start() {
        lnt_.emplace(LNT_EXE);
        ASSERT_TRUE(lnt_->Started());
        ASSERT_NE(lnt_->WaitForMainWindow(), nullptr);
    }
    HWND Window(const wchar_t* cls, const wchar_t* caption = nullptr) const { return lnt_->Window(cls, caption); }
    // Decrypts a field with this test process's own number loading, so it checks what the program
    // actually stored. Gives "<missing>" when either the numbers or the value is absent.
    static std::string Decrypted(const char* name, lnt::Credential which) {
        auto keys = lnt::LoadCredentialKeys();
        auto raw = lnt::test::GetRaw(lnt::test::kCameraPath, name);
        if (!keys || !raw) return "<missing>";
        return lnt::DecryptString(raw->data.c_str(), keys->KeyFor(which), keys->Params);
    }
    // Only REG_SZ counts, and c_str cuts at the first NUL, which drops the stored terminator.
    static std::optional<std::string> Text(const char* name) {
        auto raw = lnt::test::GetRaw(lnt::test::kCameraPath, name);
        if (!raw || raw->type != REG_SZ) return std::nullopt;
        return std::string(raw->data.c_str());
    }

    std::optional<lnt::test::LntProcess> lnt_;
};

// A fresh profile has the default address, so the dialog opens by itself. The test checks the
// defaults, edits every field, presses OK and reads the registry.
TEST_F(LntWindows, FirstRunOpensSettingsByItselfAndOkStoresWhatWasEntered) {
    Start();
    HWND settings = Window(L"TFormSettings");
    ASSERT_TRUE(settings);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(settings) != FALSE; })) << "no automatic opening";
    EXPECT_EQ(TextOf(settings), L"IP Camera Settings");

    // Most controls sit inside the group box at (8,8) of the dialog. Each one is found by its
    // corner within the group, while OK is found within the dialog.
    HWND group = ChildAt(settings, 8, 8);
    ASSERT_TRUE(group);
    HWND models = ChildAt(group, 16, 32), host = ChildAt(group, 16, 80), port = ChildAt(group, 208, 80),
         res = ChildAt(group, 280, 80), auth = ChildAt(group, 16, 120), user = ChildAt(group, 32, 160),
         pass = ChildAt(group, 208, 160), ok = ChildAt(settings, 248, 208);
    EXPECT_EQ(TextOf(models), L"Axis 206");
    EXPECT_EQ(TextOf(host), L"127.0.0.1");
    EXPECT_EQ(TextOf(port), L"80");
    EXPECT_EQ(TextOf(res), L"320x240");
    EXPECT_EQ(SendMessageW(auth, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(user));
    EXPECT_FALSE(IsWindowEnabled(pass));

    SendMessageW(models, CB_SETCURSEL, 122, 0);  // "Panasonic BL-C111 ", blank and all
    SendMessageW(host, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.0.5"));
    SendMessageW(port, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));  // cleared: stored as 1
    // The click ticks the box, which enables the credential fields checked next.
    SendMessageW(auth, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(user));
    SendMessageW(user, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"operator"));
    SendMessageW(pass, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"0p3n sesame"));
    SendMessageW(ok, BM_CLICK, 0, 0);

    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(settings); }));
    EXPECT_EQ(Text("Model"), "Panasonic BL-C111 ");
    EXPECT_EQ(Text("Hostname"), "127.0.0.5");
    EXPECT_EQ(lnt::test::GetDword(lnt::test::kCameraPath, "Port"), 1u);
    EXPECT_EQ(Text("Res"), "320x240");
    EXPECT_EQ(lnt::test::GetDword(lnt::test::kCameraPath, "AuthRequired"), 1u);
    // The password is not stored in plain text, yet decrypts to what was typed.
    EXPECT_NE(Text("Password"), "0p3n sesame");
    EXPECT_EQ(Decrypted("Username", lnt::Credential::Username), "operator");
    EXPECT_EQ(Decrypted("Password", lnt::Credential::Password), "0p3n sesame");
}

// A configured address other than the default keeps the dialog from opening by itself, so the test
// opens it by posting the settings message to the main window.
TEST_F(LntWindows, PickingAResolutionShowsTheRestartHintWhichTheTestDismisses) {
    lnt::test::SetText(lnt::test::kCameraPath, "Hostname", "127.0.0.9");  // no automatic opening
    Start();
    HWND settings = Window(L"TFormSettings");
    PostMessageW(Window(L"TFormLNT"), 12025, 0, 0);  // the settings message
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(settings) != FALSE; }));
    HWND res = ChildAt(ChildAt(settings, 8, 8), 280, 80);
    ASSERT_TRUE(res);
    for (int pick = 0; pick < 2; ++pick) {  // the second pick is of the entry already chosen
        SendMessageW(res, CB_SHOWDROPDOWN, TRUE, 0);
        SendMessageW(res, CB_SETCURSEL, 1, 0);
        PostMessageW(res, WM_KEYDOWN, VK_RETURN, 0);  // posted: the box holds lnt's thread
        HWND box = nullptr;
        // The box belongs to the other process and is found by its dialog class and caption. The
        // pick count is streamed so a failure names the pick.
        ASSERT_TRUE(WaitFor([&] { return (box = Window(L"#32770", L"Information")) != nullptr; })) << pick;
        HWND text = GetDlgItem(box, 0xFFFF);
        EXPECT_EQ(TextOf(text), L"You have to restart the application in order to activate the new resolution.");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    }
    // The value never appears in the registry, so neither pick wrote it.
    EXPECT_FALSE(Text("Res")) << "a pick saves nothing";
    EXPECT_TRUE(IsWindowVisible(settings));
}

// The credentials are sealed and then made unreadable. At start the dialog must warn in a box it
// owns, show empty credential fields, and on OK save the host without touching the stored
// credentials.
TEST_F(LntWindows, UnreadableCredentialsAreReportedInTheDialogAndSurviveAnOk) {
    lnt::WriteCredentials("admin", "secret");
    lnt::test::MakeStoredCredentialsUnreadable();
    const lnt::test::StoredCredentials before = lnt::test::StoredCredentials::Now();
    Start();  // no address configured: the dialog opens by itself
    HWND settings = Window(L"TFormSettings");
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(settings) != FALSE; }));
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = Window(L"#32770", L"Warning")) != nullptr; })) << "nothing said";
    EXPECT_EQ(GetWindow(box, GW_OWNER), settings) << "the dialog's own message";
    // find returning 0 means the message begins with this sentence.
    EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)).find(L"The stored user name and password cannot be read"), 0u);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));

    HWND group = ChildAt(settings, 8, 8);
    EXPECT_EQ(TextOf(ChildAt(group, 32, 160)), L"");
    EXPECT_EQ(TextOf(ChildAt(group, 208, 160)), L"");
    SendMessageW(ChildAt(group, 16, 80), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"127.0.0.6"));
    SendMessageW(ChildAt(settings, 248, 208), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(settings); }));
    EXPECT_EQ(Text("Hostname"), "127.0.0.6");
    EXPECT_TRUE(lnt::test::StoredCredentials::Now() == before) << "the stored credentials were overwritten";
}

// The About label shows the name and version. The preview's client area stays 320 x 240 for a
// 640x480 resolution. With no camera answering, the preview is black with bright text.
TEST_F(LntWindows, AboutTitleAndPreviewNotConnected) {
    lnt::test::SetText(lnt::test::kCameraPath, "Hostname", "127.0.0.9");
    lnt::test::SetText(lnt::test::kCameraPath, "Res", "640x480");
    Start();
    HWND about = Window(L"TFormAbout");
    ASSERT_TRUE(about);
    EXPECT_EQ(TextOf(ChildAt(about, 11, 59)), L"Lanternis v1.1.3.40");

    HWND preview = Window(L"TFormPreview");
    ShowWindow(preview, SW_SHOWNORMAL);
    ASSERT_TRUE(WaitFor([&] {
        RECT r;
        GetClientRect(preview, &r);
        return IsWindowVisible(preview) && r.right == 320 && r.bottom == 240;
    })) << "client area 320 x 240 also for 640 x 480 frames";
    // Nothing answers at the configured address: black with white text in the middle.
    bool white = WaitFor([&] {
        lnt::test::Capture c = lnt::test::CaptureClient(preview);
        int n = 0;
        for (int x = 100; x < 220; ++x) n += GetRValue(c.At(x, 120)) > 200;
        return n > 5 && c.At(5, 5) == RGB(0, 0, 0);
    });
    EXPECT_TRUE(white);
}

}  // namespace
