// The camera connection component: keeps lnt connected to the configured camera, one reader per
// attempt, every frame copied into the preview. After a failed attempt the next one follows at
// once, further ones after a growing pause (RetryDelayMs), so a camera that refuses us is not
// flooded with logins. GUI thread only. Its window receives the readers' WM_CAMSTATUS.
#pragma once

#ifndef _WIN32
#error "tam_ipcam.h is Windows-only"
#endif

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "camera/digest_auth.h"
#include "camera/preview_sink.h"
#include "camera/retry_pacing.h"
#include "winui/timer.h"

namespace lnt {

class TIPCam_MJPEG;

// What one connection attempt needs of the stored settings.
struct CameraSettings {
    std::string host = "127.0.0.1";
    int32_t port = 80;
    std::string model = "Axis 206";
    bool authRequired = false;
    std::string username;
    std::string password;
};

// The settings as stored now, defaults for whatever is missing (registry subkey "IPCam").
CameraSettings ReadStoredCameraSettings();

class TIPCam {
public:
    using SettingsSource = std::function<CameraSettings()>;

    // parent: the owning form's window (the component is its 320 x 240 child); without one the
    // component gets a message-only window. settings defaults to the stored settings.
    TIPCam(HWND parent, int targetWidth, int targetHeight, SettingsSource settings = {});
    // Stops the current reader, which then ends and destroys itself as always.
    ~TIPCam();
    TIPCam(const TIPCam&) = delete;
    TIPCam& operator=(const TIPCam&) = delete;

    HWND Handle() const { return FWnd; }
    // The preview window. The first Restart comes before the preview exists, so the component
    // asks for it each time; nullptr: no preview (its steps are skipped).
    using PreviewSource = std::function<PreviewSink*()>;
    void SetPreviewSource(PreviewSource source) { FPreviewSource = std::move(source); }
    void SetPreview(PreviewSink* preview) {
        FPreviewSource = [preview] { return preview; };
    }

    // Stops the current reader and starts a new one with the settings as stored now, at once,
    // whatever failed before (the start-up and the settings dialog call it).
    void Restart();

    // Readers started so far.
    int Attempts() const { return FAttempts; }
    // Attempts in a row that ended without a picture.
    int Failures() const { return FFailures; }

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void WMCamStatus(WPARAM wParam, LPARAM lParam);
    void StartReader();
    void HandleFrame(const Bitmap24& frame);

    HWND FWnd = nullptr;
    // The reader of the attempt under way; none while a pause runs. Not owned: every reader
    // destroys itself, at the earliest 100 ms after its final message.
    TIPCam_MJPEG* FReader = nullptr;
    winui::Timer FRetryTimer;  // ends a pause
    int FFailures = 0;
    // The camera's last Digest challenge, for the camera it came from; kept in memory only.
    std::optional<DigestChallenge> FDigest;
    std::string FDigestHost;
    int32_t FDigestPort = 0;
    uint32_t FNonceCount = 0;
    PreviewSink* Preview() const { return FPreviewSource ? FPreviewSource() : nullptr; }
    PreviewSource FPreviewSource;
    SettingsSource FSettings;
    int FTargetWidth;
    int FTargetHeight;
    int FAttempts = 0;
    // Readers may outlive the component (a stopped one finishes its block); their frame events
    // reach it only through this, which the destructor clears. GUI thread only.
    std::shared_ptr<TIPCam*> FSelf = std::make_shared<TIPCam*>(this);
};

}  // namespace lnt
