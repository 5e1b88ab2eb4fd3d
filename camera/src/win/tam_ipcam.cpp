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
}

TIPCam::~TIPCam() {
    *FSelf = nullptr;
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
        self->WMCamStatus(wParam);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void TIPCam::Restart() {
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
    FReader->Resume();
}

void TIPCam::WMCamStatus(WPARAM wParam) {
    switch (static_cast<int>(static_cast<INT_PTR>(wParam))) {
        case 0:
        case 401:
        case -1:
            Restart();
            break;
        case 200:
            if (PreviewSink* p = Preview()) p->SetLive(true);
            break;
        default:
            break;
    }
}

void TIPCam::HandleFrame(const Bitmap24& frame) {
    if (PreviewSink* p = Preview()) p->CopyFrame(frame);
}

}  // namespace lnt
