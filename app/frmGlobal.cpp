#include "frmGlobal.h"

#include "camera_seam.h"
#include "settings/frmSettings.h"
#include "settings/tam_registry.h"
#include "ui/frmAbout.h"
#include "ui/frmPreview.h"
#include "winui/application.h"

namespace lnt {

std::int32_t TargetWidth = 320;
std::int32_t TargetHeight = 240;
TFormLNT* FormLNT = nullptr;

TargetSize TargetSizeFromRes(std::string_view res) {
    if (res == "320x240") return {320, 240};
    return {640, 480};
}

TFormLNT::TFormLNT() : Form(L"TFormLNT") {
    SetCaption(L"FormLNT");
}

TFormLNT::~TFormLNT() { DestroyIPCam(FIPCam); }

void TFormLNT::InitializeComponent() {
    if (HICON small = winui::LoadMainIcon(16)) {
        Image1.Assign(small);
        DestroyIcon(small);
    } else {
        Image1.Assign(winui::App().Icon());
    }

    SysTrayPopupMenu.AutoPopup = false;  // the tray icon opens it
    SysTrayPopupMenu.SetRightToLeft(true);
    SysTrayPopupMenu.Add(L"Preview1", L"&Preview", [this] { Preview1Click(); });
    SysTrayPopupMenu.Add(L"N2", L"-");
    SysTrayPopupMenu.Add(L"Settings1", L"&Settings", [this] { Settings1Click(); });
    SysTrayPopupMenu.Add(L"About1", L"&About", [this] { About1Click(); });
    SysTrayPopupMenu.Add(L"N1", L"-");
    SysTrayPopupMenu.Add(L"Cancel1", L"&Cancel");  // choosing it only closes the menu
}

void TFormLNT::FormCreate() {
    winui::App().OnMessage = [this](MSG& msg, bool& handled) { AppMessage(msg, handled); };
    FTrayIcon = std::make_unique<TTrayIcon>(this);
    FTrayIcon->SetIcon(Image1);
    FTrayIcon->PopupMenu = &SysTrayPopupMenu;
    FTrayIcon->OnDblClick = [this](TTrayIcon*) { Preview1Click(); };

    TargetSize size = TargetSizeFromRes(RegReadString(kRegCameraKey, "", "", "Res", "320x240"));
    TargetWidth = size.Width;
    TargetHeight = size.Height;

    FIPCam = CreateIPCamAndRestart(*this);
}

bool TFormLNT::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg != LNT_MSG_RELEASE && msg != LNT_MSG_SETTINGS) return false;
    // The filter's release message reaches this window from a modal loop of the system when the
    // tray menu is open at that moment; the application's hook never sees it there, and a lost
    // release would leave lnt running with nobody to end it.
    const MSG* current = winui::App().CurrentMessage();
    bool seenByHook = current && current->hwnd == Handle() && current->message == msg;
    if (!seenByHook && InSendMessageEx(nullptr) == ISMEX_NOSEND && winui::App().OnMessage) {
        MSG m{Handle(), msg, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
        bool handled = false;
        winui::App().OnMessage(m, handled);
    }
    result = 0;
    return true;
}

void TFormLNT::Preview1Click() {
    if (FormPreview) FormPreview->Show();
}

void TFormLNT::Settings1Click() {
    if (FormSettings) FormSettings->Show();
}

void TFormLNT::About1Click() {
    if (FormAbout) FormAbout->Show();
}

void TFormLNT::AppMessage(MSG& msg, bool& handled) {
    handled = false;
    if (msg.message == LNT_MSG_RELEASE) {
        std::int32_t n = RegReadInteger("", "", "", "Instances", 0) - 1;
        if (n < 0) n = 0;
        RegWriteInteger("", "", "", "Instances", n);
        if (n == 0) {
            // Only the icon is taken down; the forms, a reader thread and an open camera
            // connection end with the process, and the frame file stays on disk.
            FTrayIcon.reset();
            ExitProcess(0);
        }
    } else if (msg.message == LNT_MSG_SETTINGS) {
        Settings1Click();
    }
}

}  // namespace lnt
