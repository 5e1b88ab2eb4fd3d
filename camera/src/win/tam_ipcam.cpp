#include "camera/tam_ipcam.h"

#include "camera/http_request.h"
#include "camera/tam_ipcam_mjpeg.h"
#include "settings/credentials.h"
#include "settings/tam_registry.h"

namespace lnt {

namespace {
constexpr wchar_t kClassName[] = L"TIPCam";
}  // namespace

CameraSettings ReadStoredCameraSettings() {
    CameraSettings s;
    s.host = RegReadString(kRegCameraKey, "", "", "Hostname", s.host);
    s.port = RegReadInteger(kRegCameraKey, "", "", "Port", s.port);
    s.model = RegReadString(kRegCameraKey, "", "", "Model", s.model);
    s.authRequired = RegReadBool(kRegCameraKey, "", "", "AuthRequired", false);
    s.username = ReadCredential(Credential::Username);
    s.password = ReadCredential(Credential::Password);
    return s;
}

TIPCam::TIPCam(HWND parent, int targetWidth, int targetHeight, SettingsSource settings)
    : FSettings(settings ? std::move(settings) : SettingsSource(ReadStoredCameraSettings)),
      FTargetWidth(targetWidth),
      FTargetHeight(targetHeight) {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &TIPCam::WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    // A plain window without drawing of its own: readers post their status to it.
    FWnd = CreateWindowExW(0, kClassName, L"", parent ? WS_CHILD : 0, 0, 0, 320, 240, parent ? parent : HWND_MESSAGE,
                           nullptr, GetModuleHandleW(nullptr), this);
    FRetryTimer.OnTimer = [this] { StartReader(); };
}

TIPCam::~TIPCam() {
    *FSelf = nullptr;
    FRetryTimer.SetEnabled(false);
    if (FReader) FReader->Stop();
    if (FWnd) DestroyWindow(FWnd);
}

LRESULT CALLBACK TIPCam::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    } else if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    auto* self = reinterpret_cast<TIPCam*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_CAMSTATUS) {
        self->WMCamStatus(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void TIPCam::Restart() {
    FFailures = 0;
    StartReader();
}

void TIPCam::StartReader() {
    FRetryTimer.SetEnabled(false);
    if (PreviewSink* p = Preview()) p->SetLive(false);
    if (FReader) FReader->Stop();  // the old reader finishes and destroys itself
    FReader = new TIPCam_MJPEG();
    ++FAttempts;
    FReader->FWnd = FWnd;
    FReader->FOnFrame = [self = FSelf](const Bitmap24& frame) {
        if (*self) (*self)->HandleFrame(frame);
    };
    FReader->FTargetWidth = FTargetWidth;
    FReader->FTargetHeight = FTargetHeight;
    const CameraSettings s = FSettings();
    FReader->FHost = s.host;
    FReader->FPort = s.port;
    FReader->FPath = PathForModel(s.model, FTargetWidth, FTargetHeight);
    FReader->FAuthRequired = s.authRequired;
    FReader->FUsername = s.username;
    FReader->FPassword = s.password;
    if (FDigest && FDigestHost == s.host && FDigestPort == s.port) {
        FReader->FDigest = FDigest;
        FReader->FNonceCount = ++FNonceCount;
    }
    FReader->Resume();
}

void TIPCam::WMCamStatus(WPARAM wParam, LPARAM lParam) {
    if (static_cast<int>(static_cast<INT_PTR>(wParam)) == 200 && lParam == 200) {
        // Streaming began; a stopped reader that got its 200 late shows nothing.
        if (FReader && FReader->Streaming())
            if (PreviewSink* p = Preview()) p->SetLive(true);
        return;
    }
    // A final message. Readers that were stopped end without consequence; the current reader's
    // end (whichever final message is handled first once it has finished: the status is read
    // from the reader itself) leads to the next attempt. Messages come before the reader's
    // cleanup tick, so a finished current reader is still alive here.
    if (!FReader || !FReader->Finished()) return;
    TIPCam_MJPEG* done = FReader;
    FReader = nullptr;
    if (done->FinalStatus() == 401) {  // a camera that asks for Basic again gets Basic again
        FDigest = done->Challenge();
        FDigestHost = done->FHost;
        FDigestPort = done->FPort;
        FNonceCount = 0;
    }
    FFailures = done->Pictures() > 0 ? 0 : FFailures + 1;
    const unsigned delay = RetryDelayMs(FFailures);
    if (delay == 0) {
        StartReader();
        return;
    }
    if (PreviewSink* p = Preview()) p->SetLive(false);
    FRetryTimer.SetInterval(delay);
    FRetryTimer.SetEnabled(true);
}

void TIPCam::HandleFrame(const Bitmap24& frame) {
    if (PreviewSink* p = Preview()) p->CopyFrame(frame);
}

}  // namespace lnt
