// The settings dialog: camera model, address, port, frame size and credentials. Created once
// at start (it loads the stored settings then), afterwards only shown and hidden; OK stores
// every value and restarts the camera connection. Thread: GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "winui/controls.h"
#include "winui/form.h"
#include "winui/timer.h"

namespace lnt {

class TFormSettings : public winui::Form {
public:
    TFormSettings();

    // Restarts the camera connection with the stored settings; wired by the application.
    std::function<void()> OnRestart;
    // Shows the information box that follows every pick of a resolution. Tests replace it.
    std::function<void(const std::wstring& text)> InformationBox;
    // Shows the warning about stored credentials that cannot be read or stored. Tests replace it.
    std::function<void(const std::wstring& text)> WarningBox;

    static constexpr wchar_t kRestartHint[] =
        L"You have to restart the application in order to activate the new resolution.";
    // Once, when the dialog is first shown after the stored credentials could not be read.
    static constexpr wchar_t kCredentialsUnreadable[] =
        L"The stored user name and password cannot be read under this Windows account (was its "
        L"password reset, or the profile copied or restored?). They are kept unchanged until you "
        L"type the user name and password again.";
    // After an OK whose user name and password could not be stored.
    static constexpr wchar_t kCredentialsNotStored[] =
        L"The user name and password could not be stored, so the ones stored before are kept. The "
        L"other settings were saved.";

    winui::GroupBox GroupBox1;
    winui::Label Label1, Label2, Label3, Label6, lbUsername, lbPassword;
    winui::ComboBox cbModels, cbResolution;
    winui::Edit edHostname, edUsername, edPassword;
    winui::SpinEdit spPort;
    winui::CheckBox cbAuthRequired;
    winui::Button Button1, Button2;
    winui::Timer Timer1;

    void cbAuthRequiredClick();
    void cbResolutionChange();
    void Button1Click();  // Cancel
    void Button2Click();  // OK
    void Timer1Timer();

protected:
    void InitializeComponent() override;
    void FormCreate() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    // A stored field could not be read when the dialog loaded: the edits show it empty, and an
    // OK that leaves both credential edits empty keeps what is stored.
    bool FCredentialsUnreadable = false;
    bool FUnreadableNoticeDue = false;
};

inline TFormSettings* FormSettings = nullptr;

}  // namespace lnt
