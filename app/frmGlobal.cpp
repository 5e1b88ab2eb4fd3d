#include "frmGlobal.h"

#include <algorithm>

#include "camera_seam.h"
#include "common/stream_token.h"
#include "settings/frmSettings.h"
#include "settings/tam_registry.h"
#include "ui/frmAbout.h"
#include "ui/frmPreview.h"
#include "winui/application.h"

namespace lnt {

std::int32_t TargetWidth = 320;
std::int32_t TargetHeight = 240;
TFormLNT* FormLNT = nullptr;

namespace {

constexpr UINT kStreamWatchInterval = 2000;  // ms

// The control messages count whichever window of the GUI thread they are posted to. A modal
// loop of the system (the tray menu, a message box) takes them from the queue and dispatches
// them straight to their window, out of the application hook's sight; this hook, which sees
// every message any loop of the thread takes, sends them to the main form instead, which hands
// them on to the application hook (HandleMessage below). In the application's own loop the
// hook sees them first, as ever, and the main form leaves them be.
HHOOK g_ControlMessageHook = nullptr;
HWND g_ControlMessageTarget = nullptr;

LRESULT CALLBACK SteerControlMessages(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && g_ControlMessageTarget) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        if (msg->message == LNT_MSG_RELEASE || msg->message == LNT_MSG_SETTINGS) msg->hwnd = g_ControlMessageTarget;
    }
    return CallNextHookEx(g_ControlMessageHook, code, wParam, lParam);
}

}  // namespace

TargetSize TargetSizeFromRes(std::string_view res) {
    if (res == "320x240") return {320, 240};
    return {640, 480};
}

TFormLNT::TFormLNT() : Form(L"TFormLNT") {
    SetCaption(L"FormLNT");
}

TFormLNT::~TFormLNT() {
    if (g_ControlMessageTarget == Handle() && g_ControlMessageHook) {
        UnhookWindowsHookEx(g_ControlMessageHook);
        g_ControlMessageHook = nullptr;
        g_ControlMessageTarget = nullptr;
    }
    DestroyIPCam(FIPCam);
}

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
    if (!g_ControlMessageHook) {
        g_ControlMessageHook = SetWindowsHookExW(WH_GETMESSAGE, SteerControlMessages, nullptr, GetCurrentThreadId());
    }
    g_ControlMessageTarget = Handle();
    FTrayIcon = std::make_unique<TTrayIcon>(this);
    FTrayIcon->SetIcon(Image1);
    FTrayIcon->PopupMenu = &SysTrayPopupMenu;
    FTrayIcon->OnDblClick = [this](TTrayIcon*) { Preview1Click(); };

    TargetSize size = TargetSizeFromRes(RegReadString(kRegCameraKey, "", "", "Res", "320x240"));
    TargetWidth = size.Width;
    TargetHeight = size.Height;

    FIPCam = CreateIPCamAndRestart(*this);

    // The filter that starts lnt holds its token already: an application that dies before the
    // first look must not go unnoticed.
    FStreamsSeen = CountHeldStreamTokens() > 0;
    StreamWatch.SetInterval(kStreamWatchInterval);
    StreamWatch.OnTimer = [this] { StreamWatchTimer(); };
    StreamWatch.SetEnabled(true);
}

void TFormLNT::StreamWatchTimer() {
    const bool held = CountHeldStreamTokens() > 0;
    // Posted messages come before timer ticks, so a filter that dropped its token and posted its
    // release has been counted already; what is left vanished with its process.
    if (FStreamsSeen && !held) CountRelease();
    FStreamsSeen = held;
}

bool TFormLNT::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg != LNT_MSG_RELEASE && msg != LNT_MSG_SETTINGS) return false;
    // The filter's release message reaches this window from a modal loop of the system when the
    // tray menu or a message box is open at that moment (the thread's hook above sends it here
    // whatever window it was posted to); the application's hook never sees it there, and a lost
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
        CountRelease();
    } else if (msg.message == LNT_MSG_SETTINGS) {
        Settings1Click();
    }
}

void TFormLNT::CountRelease() {
    // Wide arithmetic: a stored value at the bottom of the range must not wrap round to the top.
    const std::int64_t n = std::max<std::int64_t>(std::int64_t{RegReadInteger("", "", "", "Instances", 0)} - 1, 0);
    RegWriteInteger("", "", "", "Instances", static_cast<std::int32_t>(n));
    if (n != 0) return;
    // A filter of another application that streams (or streamed and is not released yet) still
    // needs the pictures; its own release comes later, or the watch notices its end.
    if (CountHeldStreamTokens() > 0) {
        FStreamsSeen = true;
        return;
    }
    // Only the icon is taken down; the forms, a reader thread and an open camera connection end
    // with the process, and the frame file stays on disk.
    FTrayIcon.reset();
    ExitProcess(0);
}

}  // namespace lnt
