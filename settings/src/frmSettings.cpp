#include "settings/frmSettings.h"

#include <optional>
#include <string>

#include "settings/camera_models.h"
#include "settings/credentials.h"
#include "settings/tam_registry.h"
#include "winui/application.h"

namespace lnt {
namespace {

// Every value the dialog keeps lies under the camera subkey.
std::string ReadText(const char* name, const char* def) { return RegReadString(kRegCameraKey, "", "", name, def); }

// Posted to the dialog when it is first shown with unreadable credentials: the warning comes
// once the dialog is on the screen, not from inside its showing.
constexpr UINT kMsgCredentialNotice = WM_APP + 0x101;

}  // namespace

TFormSettings::TFormSettings() : Form(L"TFormSettings") {
    SetCaption(L"IP Camera Settings");
    SetClientSize(410, 240);
    SetBorderStyle(winui::BorderStyle::Dialog);
    InformationBox = [this](const std::wstring& text) {
        MessageBoxW(Handle(), text.c_str(), L"Information", MB_OK | MB_ICONINFORMATION);
    };
    WarningBox = [this](const std::wstring& text) {
        MessageBoxW(Handle(), text.c_str(), L"Warning", MB_OK | MB_ICONWARNING);
    };
}

void TFormSettings::InitializeComponent() {
    HFONT font = Font();
    HWND form = Handle();
    // Creation order is tab order: the group and its contents, then Cancel, then OK.
    GroupBox1.Create(form, L"IP Camera", 8, 8, 393, 193, font);
    HWND group = GroupBox1.Handle();
    Label1.Create(group, L"Select Model", 16, 16, font);
    cbModels.Create(group, 16, 32, 361, font, 300);
    Label2.Create(group, L"IP-Address / Hostname", 16, 64, font);
    edHostname.Create(group, 16, 80, 185, 21, font);
    cbAuthRequired.Create(group, L"Authentication required", 16, 120, 249, 17, font);
    lbUsername.Create(group, L"Username", 32, 144, font);
    edUsername.Create(group, 32, 160, 169, 21, font);
    lbPassword.Create(group, L"Password", 208, 144, font);
    edPassword.Create(group, 208, 160, 169, 21, font, /*password=*/true);
    Label6.Create(group, L"Resolution", 280, 64, font);
    cbResolution.Create(group, 280, 80, 97, font, 80);
    Label3.Create(group, L"Port", 208, 64, font);
    spPort.Create(group, 208, 80, 65, 22, font, 1, 65535);
    Button1.Create(form, L"Cancel", 328, 208, 75, 25, font);
    Button2.Create(form, L"OK", 248, 208, 75, 25, font);

    for (std::string_view model : CameraModels()) cbModels.AddItem(winui::Widen(model));
    cbResolution.AddItem(L"320x240");
    cbResolution.AddItem(L"640x480");

    cbAuthRequired.OnClick = [this] { cbAuthRequiredClick(); };
    cbResolution.OnChange = [this] { cbResolutionChange(); };
    Button1.OnClick = [this] { Button1Click(); };
    Button2.OnClick = [this] { Button2Click(); };
    Timer1.SetEnabled(false);
    Timer1.SetInterval(1000);
    Timer1.OnTimer = [this] { Timer1Timer(); };
}

void TFormSettings::FormCreate() {
    CenterOnScreen();
    cbModels.SelectText(winui::Widen(ReadText("Model", "Axis 206")));
    edHostname.SetText(winui::Widen(ReadText("Hostname", "127.0.0.1")));
    spPort.SetValue(RegReadInteger(kRegCameraKey, "", "", "Port", 80));
    cbResolution.SelectText(winui::Widen(ReadText("Res", "320x240")));
    cbAuthRequired.SetChecked(RegReadBool(kRegCameraKey, "", "", "AuthRequired", false));
    cbAuthRequiredClick();
    std::optional<std::string> username = TryReadCredential(Credential::Username);
    std::optional<std::string> password = TryReadCredential(Credential::Password);
    FCredentialsUnreadable = !username || !password;
    FUnreadableNoticeDue = FCredentialsUnreadable;
    edUsername.SetText(winui::Widen(username.value_or(std::string())));
    edPassword.SetText(winui::Widen(password.value_or(std::string())));
    // Nothing configured yet: open the dialog by itself once the program has settled.
    Timer1.SetEnabled(winui::Narrow(edHostname.Text()) == "127.0.0.1");
}

void TFormSettings::cbAuthRequiredClick() {
    const bool on = cbAuthRequired.Checked();
    lbUsername.SetEnabled(on);
    edUsername.SetEnabled(on);
    lbPassword.SetEnabled(on);
    edPassword.SetEnabled(on);
}

void TFormSettings::cbResolutionChange() {
    if (InformationBox) InformationBox(kRestartHint);
}

void TFormSettings::Button1Click() { Hide(); }

void TFormSettings::Button2Click() {
    auto selected = [](const winui::ComboBox& box) {
        const int i = box.ItemIndex();
        return i < 0 ? std::string() : winui::Narrow(box.Item(i));
    };
    RegWriteString(kRegCameraKey, "", "", "Model", selected(cbModels));
    RegWriteString(kRegCameraKey, "", "", "Hostname", winui::Narrow(edHostname.Text()));
    RegWriteInteger(kRegCameraKey, "", "", "Port", spPort.Value());
    RegWriteString(kRegCameraKey, "", "", "Res", selected(cbResolution));
    RegWriteBool(kRegCameraKey, "", "", "AuthRequired", cbAuthRequired.Checked());
    const std::string username = winui::Narrow(edUsername.Text());
    const std::string password = winui::Narrow(edPassword.Text());
    // Nothing typed over credentials that could not be read: they stay as they are. Typed text
    // replaces both, since both hang on the same sealed numbers.
    if (!(FCredentialsUnreadable && username.empty() && password.empty())) {
        if (WriteCredentials(username, password)) {
            FCredentialsUnreadable = false;
        } else if (WarningBox) {
            // Nothing was overwritten; the edits keep what was typed, and the next OK tries again.
            WarningBox(kCredentialsNotStored);
        }
    }
    if (OnRestart) OnRestart();
    Hide();
}

void TFormSettings::Timer1Timer() {
    Timer1.SetEnabled(false);
    Show();
}

bool TFormSettings::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == WM_SHOWWINDOW && wParam && FUnreadableNoticeDue) {
        FUnreadableNoticeDue = false;
        PostMessageW(Handle(), kMsgCredentialNotice, 0, 0);
    } else if (msg == kMsgCredentialNotice) {
        if (WarningBox) WarningBox(kCredentialsUnreadable);
        result = 0;
        return true;
    }
    // Neither button is bound to Enter or Escape.
    if (winui::RouteFormControls(Handle(), msg, wParam, lParam, &result)) return true;
    return Form::HandleMessage(msg, wParam, lParam, result);
}

}  // namespace lnt
