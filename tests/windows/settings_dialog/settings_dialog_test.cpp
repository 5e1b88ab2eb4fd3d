// The settings dialog as a person uses it: the live windows are driven by window messages
// (clicks, keys, typed text) and the outcome is read back from the controls and the registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../settings/credential_fakes.h"
#include "../ui/screenshot.h"
#include "settings/credentials.h"
#include "settings/frmSettings.h"
#include "settings/tam_rtl.h"
#include "winui/application.h"

namespace {

using lnt::TFormSettings;
using lnt::winui::App;

// The camera key as a wide string, for the W registry calls in this file.
constexpr wchar_t kCameraKey[] = L"Software\\Corvane\\Lanternis\\IPCam";

// The test leaves the registry as it found it: the whole Corvane key goes when it was not there.
class SettingsDialog : public ::testing::Test {
protected:
    // Records whether the parent key existed before, so TearDown removes it only when this test
    // created it. The settings key is cleared in both cases.
    void SetUp() override {
        HKEY key = nullptr;
        corvaneExisted_ = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Corvane", 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Corvane\\Lanternis");
    }
    void TearDown() override {
        // Forms are not destroyed here. Their timers are stopped and they are hidden, so a dialog
        // from one test cannot open itself or stay visible during the next.
        for (TFormSettings* f : forms_) {
            f->Timer1.SetEnabled(false);
            f->Hide();
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Corvane\\Lanternis");
        if (!corvaneExisted_) RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Corvane");
    }

    // A dialog created as at program start (it loads the registry now). Its information box
    // only records, unless the test wants the real one.
    TFormSettings* NewDialog(bool realInformationBox = false) {
        TFormSettings* form = nullptr;
        App().CreateForm(form);
        forms_.push_back(form);
        if (!realInformationBox) form->InformationBox = [this](const std::wstring& t) { hints_.push_back(t); };
        form->WarningBox = [this](const std::wstring& t) { warnings_.push_back(t); };
        form->OnRestart = [this] { ++restarts_; };
        return form;
    }

    // The byte size includes the terminating wide NUL.
    static void SetString(const wchar_t* name, const wchar_t* value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kCameraKey, name, REG_SZ, value,
                        static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    static void SetDword(const wchar_t* name, DWORD value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kCameraKey, name, REG_DWORD, &value, sizeof value);
    }
    // RRF_RT_REG_SZ accepts only a REG_SZ. A missing value, another type or text longer than the
    // 512-byte buffer gives nullopt.
    static std::optional<std::string> GetString(const char* name) {
        char buf[512];
        DWORD size = sizeof buf;
        if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Corvane\\Lanternis\\IPCam", name, RRF_RT_REG_SZ, nullptr, buf,
                         &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::string(buf);
    }
    static std::optional<DWORD> GetDword(const char* name) {
        DWORD v = 0, size = sizeof v;
        if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Corvane\\Lanternis\\IPCam", name, RRF_RT_REG_DWORD, nullptr, &v,
                         &size) != ERROR_SUCCESS)
            return std::nullopt;
        return v;
    }
    // Gives "<no keys>" when nothing was ever sealed. A missing field is decrypted as "".
    static std::string Decrypted(const char* name, lnt::Credential which) {
        auto keys = lnt::LoadCredentialKeys();
        if (!keys) return "<no keys>";
        return lnt::DecryptString(GetString(name).value_or(""), keys->KeyFor(which), keys->Params);
    }

    // Sent, so the click is handled before the call returns. On a checkbox it toggles the tick.
    static void Click(const lnt::winui::Control& c) { SendMessageW(c.Handle(), BM_CLICK, 0, 0); }
    // What a person does to pick an entry: open the list, move to it, press Enter.
    static void Pick(const lnt::winui::ComboBox& box, int index) {
        SendMessageW(box.Handle(), CB_SHOWDROPDOWN, TRUE, 0);
        SendMessageW(box.Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(box.Handle(), WM_KEYDOWN, VK_RETURN, 0);
    }
    // Focus moves to the control before its text changes, so the next click is what takes focus
    // away, as after typing.
    static void Type(lnt::winui::Control& c, const std::wstring& text) {
        c.SetFocus();
        c.SetText(text);
    }

    // Runs the GUI thread's loop until cond holds or the time is up.
    static bool PumpUntil(const std::function<bool()>& cond, DWORD ms) {
        const ULONGLONG end = GetTickCount64() + ms;
        while (!cond()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
            App().ProcessMessages();
        }
        return true;
    }

    // True when the parent key existed before the test, which keeps TearDown from deleting it.
    bool corvaneExisted_ = false;
    // Every dialog the test created, stopped and hidden in TearDown.
    std::vector<TFormSettings*> forms_;
    std::vector<std::wstring> hints_;
    std::vector<std::wstring> warnings_;
    // Counts OnRestart calls; the OK test replaces the callback but still counts through it.
    int restarts_ = 0;
};

using lnt::test::DataProtectionSpy;
using lnt::test::MakeStoredCredentialsUnreadable;
using lnt::test::StoredCredentials;

// The child's rectangle in its parent's client coordinates, the frame the expected positions use.
RECT RectIn(HWND child) {
    RECT rc{};
    GetWindowRect(child, &rc);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::wstring ClassOf(HWND h) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
}

// Children in Z order that take part in tabbing: those with WS_TABSTOP, plus containers with
// WS_EX_CONTROLPARENT, such as the group box whose own children are walked by Tab.
std::vector<HWND> TabStops(HWND parent) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP || GetWindowLongPtrW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)
            out.push_back(c);
    return out;
}

// A new dialog starts hidden, with defaults loaded and its timer running. The timer opens it once
// and is then disabled; opening writes nothing.
TEST_F(SettingsDialog, FirstRunShowsDefaultsAndOpensByItself) {
    TFormSettings* f = NewDialog();
    EXPECT_FALSE(f->Visible());
    EXPECT_EQ(f->cbModels.ItemIndex(), 0);
    EXPECT_EQ(f->cbModels.Text(), L"Axis 206");
    EXPECT_EQ(f->edHostname.Text(), L"127.0.0.1");
    EXPECT_EQ(f->spPort.Text(), L"80");
    EXPECT_EQ(f->cbResolution.Text(), L"320x240");
    EXPECT_FALSE(f->cbAuthRequired.Checked());
    for (auto* c : std::initializer_list<lnt::winui::Control*>{&f->lbUsername, &f->edUsername, &f->lbPassword,
                                                                &f->edPassword}) {
        EXPECT_FALSE(c->Enabled());
        // Only the two edits are compared with "". The labels compare "" with "", so for them only
        // the disabled state is tested.
        EXPECT_EQ(c == &f->edUsername || c == &f->edPassword ? c->Text() : L"", L"");
    }
    EXPECT_TRUE(f->Timer1.Enabled());
    EXPECT_TRUE(PumpUntil([&] { return f->Visible(); }, 10000)) << "the dialog did not open by itself";
    EXPECT_FALSE(f->Timer1.Enabled()) << "it opens only once";
    EXPECT_EQ(restarts_, 0);
    EXPECT_FALSE(GetString("Hostname")) << "opening writes nothing";
}

TEST_F(SettingsDialog, LayoutTextsKindsAndTabOrder) {
    TFormSettings* f = NewDialog();
    HWND form = f->Handle();
    wchar_t caption[64];
    GetWindowTextW(form, caption, 64);
    EXPECT_STREQ(caption, L"IP Camera Settings");
    RECT client;
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, 410);
    EXPECT_EQ(client.bottom, 240);
    LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
    // None of these three style bits may be set: no resizing frame, no minimize box and no
    // maximize box.
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0) << "fixed dialog border";
    RECT wr, work;
    GetWindowRect(form, &wr);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The window's centre lies within one pixel of the work area's centre.
    EXPECT_NEAR((wr.left + wr.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((wr.top + wr.bottom) / 2, (work.top + work.bottom) / 2, 1);
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(f->edHostname.Handle(), WM_GETFONT, 0, 0)), sizeof lf, &lf);
    // A negative height is a character height in pixels, here 11.
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_STREQ(lf.lfFaceName, L"MS Sans Serif");

    const HWND group = f->GroupBox1.Handle();
    // Expected parent, class, text and rectangle for each control. A null text or a 0 size skips
    // that check.
    struct Expect {
        const lnt::winui::Control& c;
        HWND parent;
        const wchar_t* cls;
        const wchar_t* text;  // nullptr: not checked
        int x, y, w, h;       // 0: not checked (the control sizes itself)
    } table[] = {
        {f->GroupBox1, form, L"Button", L"IP Camera", 8, 8, 393, 193},
        {f->Label1, group, L"Static", L"Select Model", 16, 16, 0, 0},
        {f->cbModels, group, L"ComboBox", L"Axis 206", 16, 32, 361, 0},
        {f->Label2, group, L"Static", L"IP-Address / Hostname", 16, 64, 0, 0},
        {f->edHostname, group, L"Edit", nullptr, 16, 80, 185, 0},
        {f->Label3, group, L"Static", L"Port", 208, 64, 0, 0},
        {f->Label6, group, L"Static", L"Resolution", 280, 64, 0, 0},
        {f->cbResolution, group, L"ComboBox", nullptr, 280, 80, 97, 0},
        {f->cbAuthRequired, group, L"Button", L"Authentication required", 16, 120, 249, 0},
        {f->lbUsername, group, L"Static", L"Username", 32, 144, 0, 0},
        {f->edUsername, group, L"Edit", nullptr, 32, 160, 169, 0},
        {f->lbPassword, group, L"Static", L"Password", 208, 144, 0, 0},
        {f->edPassword, group, L"Edit", nullptr, 208, 160, 169, 0},
        {f->Button1, form, L"Button", L"Cancel", 328, 208, 75, 25},
        {f->Button2, form, L"Button", L"OK", 248, 208, 75, 25},
    };
    for (const Expect& e : table) {
        HWND h = e.c.Handle();
        SCOPED_TRACE(e.text ? e.text : ClassOf(h));
        EXPECT_EQ(GetParent(h), e.parent);
        // Compared without regard to case, with the actual class name streamed on failure.
        EXPECT_EQ(_wcsicmp(ClassOf(h).c_str(), e.cls), 0) << ClassOf(h);
        if (e.text) {
            EXPECT_EQ(e.c.Text(), e.text);
        }
        RECT r = RectIn(h);
        EXPECT_EQ(r.left, e.x);
        EXPECT_EQ(r.top, e.y);
        if (e.w) {
            EXPECT_EQ(r.right - r.left, e.w);
        }
        if (e.h) {
            EXPECT_EQ(r.bottom - r.top, e.h);
        }
    }
    // The spin edit: edit and arrows together at 208,80, 65 x 22.
    RECT pe = RectIn(f->spPort.Handle()), pu = RectIn(f->spPort.UpDown());
    EXPECT_EQ(GetParent(f->spPort.Handle()), group);
    EXPECT_EQ(pe.left, 208);
    EXPECT_EQ(pe.top, 80);
    EXPECT_EQ(pu.right, 208 + 65);
    EXPECT_EQ(pe.bottom - pe.top, 22);
    EXPECT_EQ(ClassOf(f->spPort.UpDown()), L"msctls_updown32");

    // Kinds: lists without free text, a masked password, push buttons that Enter does not press.
    EXPECT_EQ(GetWindowLongPtrW(f->cbModels.Handle(), GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(GetWindowLongPtrW(f->cbResolution.Handle(), GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(SendMessageW(f->edPassword.Handle(), EM_GETPASSWORDCHAR, 0, 0), L'*');
    // The low four style bits are the button type.
    EXPECT_EQ(GetWindowLongPtrW(f->cbAuthRequired.Handle(), GWL_STYLE) & 0xF, BS_AUTOCHECKBOX);
    for (HWND b : {f->Button1.Handle(), f->Button2.Handle()})
        EXPECT_EQ(GetWindowLongPtrW(b, GWL_STYLE) & 0xF, BS_PUSHBUTTON);
    EXPECT_EQ(f->cbModels.Count(), 151);
    EXPECT_EQ(f->cbModels.Item(122), L"Panasonic BL-C111 ");
    EXPECT_EQ(f->cbResolution.Count(), 2);
    EXPECT_EQ(f->cbResolution.Item(1), L"640x480");

    // The dialog tabs between the group and the two buttons. Within the group, the order puts
    // resolution and port after the credentials, not in on-screen order.
    EXPECT_EQ(TabStops(form), (std::vector<HWND>{group, f->Button1.Handle(), f->Button2.Handle()}));
    EXPECT_EQ(TabStops(group),
              (std::vector<HWND>{f->cbModels.Handle(), f->edHostname.Handle(), f->cbAuthRequired.Handle(),
                                 f->edUsername.Handle(), f->edPassword.Handle(), f->cbResolution.Handle(),
                                 f->spPort.Handle()}));

    // Screenshots are saved to the artifact folder before and after enabling authentication.
    f->Show();
    EXPECT_TRUE(lnt::test::SaveWindowPng(form, lnt::test::ArtifactDir(), L"settings_first_run"));
    Click(f->cbAuthRequired);
    EXPECT_TRUE(lnt::test::SaveWindowPng(form, lnt::test::ArtifactDir(), L"settings_authentication"));
}

// OK stores all seven values, then calls OnRestart while the dialog is still shown and the new
// values are already in the registry, and only then hides the dialog.
TEST_F(SettingsDialog, OkStoresAllSevenValuesThenRestartsThenHides) {
    TFormSettings* f = NewDialog();
    f->Show();
    std::optional<std::string> hostAtRestart;
    f->OnRestart = [&] {
        ++restarts_;
        hostAtRestart = GetString("Hostname");
        EXPECT_TRUE(f->Visible()) << "the restart comes before the dialog closes";
    };
    // Index 150 is the last of the 151 entries.
    Pick(f->cbModels, 150);
    // The leading and trailing spaces are kept through to the registry.
    Type(f->edHostname, L" cam.example ");
    Type(f->spPort, L"8080");
    Pick(f->cbResolution, 1);
    Click(f->cbAuthRequired);
    EXPECT_TRUE(f->edUsername.Enabled());
    EXPECT_TRUE(f->lbPassword.Enabled());
    Type(f->edUsername, L"viewer");
    Type(f->edPassword, L"p@ss:w0rd");
    Click(f->Button2);

    EXPECT_EQ(GetString("Model"), "Sony SNC-Z20P");
    EXPECT_EQ(GetString("Hostname"), " cam.example ") << "stored as typed";
    EXPECT_EQ(GetDword("Port"), 8080u);
    EXPECT_EQ(GetString("Res"), "640x480");
    EXPECT_EQ(GetDword("AuthRequired"), 1u);
    EXPECT_NE(GetString("Username"), "viewer") << "never stored in the clear";
    EXPECT_NE(GetString("Password"), "p@ss:w0rd");
    EXPECT_EQ(Decrypted("Username", lnt::Credential::Username), "viewer");
    EXPECT_EQ(Decrypted("Password", lnt::Credential::Password), "p@ss:w0rd");
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(hostAtRestart, " cam.example ") << "the restart sees the new settings";
    EXPECT_FALSE(f->Visible());
    // Exactly one restart hint, recorded when the resolution was picked.
    EXPECT_EQ(hints_, std::vector<std::wstring>{TFormSettings::kRestartHint});
}

// Stored values are normalised on load: the model takes the list entry's letter case, port 70000
// is limited to 65535, and the resolution takes the list's case. Credentials load even with
// authentication off, and OK writes back the normalised values while keeping the credentials.
TEST_F(SettingsDialog, StoredSettingsLoadAndCredentialsAreKeptWithAuthenticationOff) {
    SetString(L"Model", L"axis 207mw");  // letter case differs from the list
    SetString(L"Hostname", L"192.0.2.7");
    SetDword(L"Port", 70000);
    SetString(L"Res", L"640X480");
    SetDword(L"AuthRequired", 0);
    lnt::WriteCredential(lnt::Credential::Username, "admin");
    lnt::WriteCredential(lnt::Credential::Password, "secret");
    TFormSettings* f = NewDialog();
    EXPECT_EQ(f->cbModels.Text(), L"Axis 207MW");
    EXPECT_EQ(f->edHostname.Text(), L"192.0.2.7");
    EXPECT_EQ(f->spPort.Text(), L"65535");
    EXPECT_EQ(f->cbResolution.Text(), L"640x480");
    EXPECT_FALSE(f->edUsername.Enabled());
    EXPECT_EQ(f->edUsername.Text(), L"admin") << "disabled fields keep their text";
    EXPECT_EQ(f->edPassword.Text(), L"secret");
    EXPECT_FALSE(f->Timer1.Enabled()) << "an address is configured: no automatic opening";

    f->Show();
    Click(f->Button2);
    EXPECT_EQ(GetString("Model"), "Axis 207MW");
    EXPECT_EQ(GetDword("Port"), 65535u);
    EXPECT_EQ(GetDword("AuthRequired"), 0u);
    EXPECT_EQ(Decrypted("Username", lnt::Credential::Username), "admin");
    EXPECT_EQ(Decrypted("Password", lnt::Credential::Password), "secret");
}

TEST_F(SettingsDialog, OnlyTheExactLocalAddressOpensTheDialogByItself) {
    struct {
        const wchar_t* host;
        bool opens;
    } cases[] = {{L"127.0.0.1", true}, {L"127.0.0.1 ", false}, {L"localhost", false}, {L"127.0.0.2", false}};
    for (auto& c : cases) {
        SetString(L"Hostname", c.host);
        // Each case makes a new dialog that loads the current registry; all of them are stopped in
        // TearDown.
        TFormSettings* f = NewDialog();
        EXPECT_EQ(f->Timer1.Enabled(), c.opens) << c.host;
    }
}

// Stored values missing from the lists leave no selection (index -1, empty text), and OK then
// stores empty texts for both.
TEST_F(SettingsDialog, EntriesNotInTheListsStoreEmptyTexts) {
    SetString(L"Model", L"Axis 9999");
    SetString(L"Res", L"800x600");
    TFormSettings* f = NewDialog();
    EXPECT_EQ(f->cbModels.ItemIndex(), -1);
    EXPECT_EQ(f->cbModels.Text(), L"");
    EXPECT_EQ(f->cbResolution.ItemIndex(), -1);
    f->Show();
    Click(f->Button2);
    EXPECT_EQ(GetString("Model"), "");
    EXPECT_EQ(GetString("Res"), "");
}

TEST_F(SettingsDialog, PortFieldStoresWholeNumbersInRange) {
    struct {
        const wchar_t* typed;
        DWORD stored;
    } cases[] = {{L"", 1}, {L"0", 1}, {L"99999", 65535}, {L"http", 1}, {L"554", 554}};
    TFormSettings* f = NewDialog();
    f->Show();
    for (auto& c : cases) {
        Type(f->spPort, c.typed);
        Click(f->Button2);  // the field never lost its focus to anything but the click
        EXPECT_EQ(GetDword("Port"), c.stored) << c.typed;
        // OK hides the dialog, so it is shown again before the next case is typed.
        f->Show();
    }
}

// Both Cancel and the title bar's close hide the dialog without writing. Edits stay in the
// controls for the next Show, and the box ticked in both rounds ends unticked.
TEST_F(SettingsDialog, CancelAndCloseKeepEditsAndWriteNothing) {
    TFormSettings* f = NewDialog();
    for (bool byTitleBar : {false, true}) {
        f->Show();
        Type(f->edHostname, byTitleBar ? L"second.example" : L"first.example");
        Click(f->cbAuthRequired);
        if (byTitleBar) {
            SendMessageW(f->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        } else {
            Click(f->Button1);
        }
        EXPECT_FALSE(f->Visible());
        f->Show();
        EXPECT_EQ(f->edHostname.Text(), byTitleBar ? L"second.example" : L"first.example");
    }
    EXPECT_FALSE(f->cbAuthRequired.Checked()) << "ticked twice";
    EXPECT_FALSE(GetString("Hostname"));
    EXPECT_FALSE(GetDword("Port"));
    EXPECT_EQ(restarts_, 0);
}

// Enter and Escape are posted and pumped through the application loop, where dialog keys are
// handled. Neither one saves nor closes.
TEST_F(SettingsDialog, EnterAndEscapeNeitherSaveNorClose) {
    TFormSettings* f = NewDialog();
    f->Show();
    f->edHostname.SetFocus();
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        PostMessageW(f->edHostname.Handle(), WM_KEYDOWN, key, 0);
        PostMessageW(f->edHostname.Handle(), WM_KEYUP, key, 0);
        App().ProcessMessages();  // through the loop, where dialog keys are handled
        EXPECT_TRUE(f->Visible());
    }
    EXPECT_FALSE(GetString("Hostname"));
    EXPECT_EQ(restarts_, 0);
}

// Tab walks the group's controls, then both buttons, and wraps round to the model list.
TEST_F(SettingsDialog, TabKeyWalksTheControlsInTabOrder) {
    TFormSettings* f = NewDialog();
    f->Show();
    Click(f->cbAuthRequired);  // the credential fields take part only when enabled
    const HWND order[] = {f->cbModels.Handle(),   f->edHostname.Handle(), f->cbAuthRequired.Handle(),
                          f->edUsername.Handle(), f->edPassword.Handle(), f->cbResolution.Handle(),
                          f->spPort.Handle(),     f->Button1.Handle(),    f->Button2.Handle(),
                          f->cbModels.Handle()};
    SetFocus(order[0]);
    for (size_t i = 1; i < std::size(order); ++i) {
        HWND from = GetFocus();
        PostMessageW(from, WM_KEYDOWN, VK_TAB, 0);
        PostMessageW(from, WM_KEYUP, VK_TAB, 0);
        App().ProcessMessages();  // dialog keys are handled in the loop
        EXPECT_EQ(GetFocus(), order[i]) << "step " << i;
    }
}

// Unreadable credentials show empty fields. The warning appears when the dialog is shown, not when
// it is created, and only once. An OK for other settings keeps the stored credentials, and new
// typed ones replace them.
TEST_F(SettingsDialog, UnreadableCredentialsAreReportedOnceAndKeptUntilNewOnesAreTyped) {
    SetString(L"Hostname", L"192.0.2.7");
    SetDword(L"AuthRequired", 1);
    lnt::WriteCredentials("admin", "secret");
    MakeStoredCredentialsUnreadable();
    const StoredCredentials before = StoredCredentials::Now();

    TFormSettings* f = NewDialog();
    EXPECT_EQ(f->edUsername.Text(), L"");
    EXPECT_EQ(f->edPassword.Text(), L"");
    // Messages are pumped before showing, so a warning queued at creation would be caught here.
    App().ProcessMessages();
    EXPECT_TRUE(warnings_.empty()) << "said in the dialog, when it is shown";
    f->Show();
    App().ProcessMessages();
    EXPECT_EQ(warnings_, std::vector<std::wstring>{TFormSettings::kCredentialsUnreadable});

    // An OK made only to change the host keeps the stored credentials.
    Type(f->edHostname, L"192.0.2.8");
    Click(f->Button2);
    EXPECT_EQ(GetString("Hostname"), "192.0.2.8");
    EXPECT_TRUE(StoredCredentials::Now() == before) << "the credentials were overwritten";
    EXPECT_EQ(restarts_, 1);

    // Shown again: no second message; the new credentials typed now are stored.
    f->Show();
    App().ProcessMessages();
    EXPECT_EQ(warnings_.size(), 1u);
    Type(f->edUsername, L"admin");
    Type(f->edPassword, L"n3w secret");
    Click(f->Button2);
    EXPECT_EQ(Decrypted("Username", lnt::Credential::Username), "admin");
    EXPECT_EQ(Decrypted("Password", lnt::Credential::Password), "n3w secret");
    EXPECT_EQ(warnings_.size(), 1u);
    EXPECT_FALSE(f->Visible());
}

// When sealing is refused on OK, the dialog warns, overwrites no stored credentials, keeps the
// typed text, saves the other settings and still restarts. This is checked with and without
// unreadable credentials stored.
TEST_F(SettingsDialog, CredentialsThatCannotBeStoredAreReportedAndNothingIsOverwritten) {
    for (bool storedBefore : {false, true}) {
        SCOPED_TRACE(storedBefore ? "unreadable credentials stored" : "none stored");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Corvane\\Lanternis");
        SetString(L"Hostname", L"192.0.2.7");
        if (storedBefore) {
            lnt::WriteCredentials("admin", "secret");
            MakeStoredCredentialsUnreadable();
        }
        const StoredCredentials before = StoredCredentials::Now();
        TFormSettings* f = NewDialog();
        f->Show();
        App().ProcessMessages();
        // Showing may already have warned about unreadable credentials, so the warnings and the
        // count are reset to measure only this OK.
        warnings_.clear();
        restarts_ = 0;
        {
            // The block bounds the spy. Once it is gone, the next OK stores the typed credentials,
            // as the checks below expect.
            DataProtectionSpy spy;
            DataProtectionSpy::refuseSeal = true;
            Click(f->cbAuthRequired);
            Type(f->edUsername, L"viewer");
            Type(f->edPassword, L"pa55");
            Type(f->edHostname, L"192.0.2.9");
            Click(f->Button2);
            EXPECT_EQ(warnings_, std::vector<std::wstring>{TFormSettings::kCredentialsNotStored});
            EXPECT_TRUE(StoredCredentials::Now() == before) << "something was overwritten";
            EXPECT_EQ(f->edUsername.Text(), L"viewer") << "the dialog keeps what was typed";
            EXPECT_EQ(f->edPassword.Text(), L"pa55");
            EXPECT_EQ(GetString("Hostname"), "192.0.2.9") << "the other settings are saved";
            EXPECT_EQ(restarts_, 1);
        }
        // Sealing works again: the next OK stores what the dialog shows.
        f->Show();
        Click(f->Button2);
        EXPECT_EQ(Decrypted("Username", lnt::Credential::Username), "viewer");
        EXPECT_EQ(Decrypted("Password", lnt::Credential::Password), "pa55");
        // Only the one warning from the refused OK; the successful OK adds none.
        EXPECT_EQ(warnings_.size(), 1u);
    }
}

// The real information box appears on every pick, also of the entry already chosen, and is
// dismissed here the moment it activates, so the test never waits on a person.
HHOOK g_hook = nullptr;
// Every box caught by the hook, as "caption|text", in order.
std::vector<std::wstring> g_boxes;

// A CBT hook on this thread. When a window of the dialog class activates, its caption and text are
// recorded and IDOK is posted, so the modal box closes as soon as its own loop runs. Every call is
// passed on to the next hook.
LRESULT CALLBACK DismissBoxes(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wp);
        if (ClassOf(box) == L"#32770") {
            wchar_t caption[64] = {}, text[256] = {};
            GetWindowTextW(box, caption, 64);
            HWND label = GetDlgItem(box, 0xFFFF);
            if (label) GetWindowTextW(label, text, 256);
            g_boxes.push_back(std::wstring(caption) + L"|" + text);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(g_hook, code, wp, lp);
}

TEST_F(SettingsDialog, RestartHintAppearsOnEveryResolutionPick) {
    TFormSettings* f = NewDialog(/*realInformationBox=*/true);
    f->Show();
    g_boxes.clear();
    // Hooked only for this thread, so only the boxes this test's dialog opens are caught.
    g_hook = SetWindowsHookExW(WH_CBT, DismissBoxes, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(g_hook);
    Pick(f->cbResolution, 1);
    Pick(f->cbResolution, 1);  // the same entry again
    SendMessageW(f->cbResolution.Handle(), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(f->cbResolution.Handle(), WM_KEYDOWN, VK_ESCAPE, 0);  // no pick
    // Unhooked before the checks, so a failing check cannot leave later boxes being dismissed.
    UnhookWindowsHookEx(g_hook);
    const std::wstring expected = std::wstring(L"Information|") + TFormSettings::kRestartHint;
    // Two picks give two boxes, even the repeated pick; the Escape gives none.
    EXPECT_EQ(g_boxes, (std::vector<std::wstring>{expected, expected}));
    EXPECT_FALSE(GetString("Res")) << "nothing is saved by a pick";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The application title is set once, before any test creates a form.
    App().SetTitle(L"Lanternis");
    return RUN_ALL_TESTS();
}
