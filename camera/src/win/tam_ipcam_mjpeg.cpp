#include "camera/tam_ipcam_mjpeg.h"

#include "camera/frame_file.h"
#include "camera/http_request.h"
#include "camera/scaler.h"
#include "camera/stream_parser.h"
#include "common/unique_handle.h"
#include "winui/application.h"

namespace lnt {

namespace {
std::atomic<int> g_liveReaders{0};
constexpr UINT kCleanupInterval = 100;
constexpr UINT kConnectWatchdog = 6000;
constexpr int kReadTimeout = 5000;
constexpr size_t kBlock = 100;
}  // namespace

std::string GetTempDir() {
    char buffer[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, buffer);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::string(buffer, n);
}

int TIPCam_MJPEG::LiveCount() { return g_liveReaders.load(); }

TIPCam_MJPEG::TIPCam_MJPEG()
    : FScanner([this](const uint8_t* data, size_t size) { HandlePicture(data, size); }),
      FTempPath(GetTempDir()) {
    FCleanupTimer.SetInterval(kCleanupInterval);
    FCleanupTimer.OnTimer = [this] { CleanupTimerTick(); };
    FConnectTimer.SetInterval(kConnectWatchdog);
    FConnectTimer.OnTimer = [this] { ConnectTimerTick(); };
    FClient.readTimeoutMs = kReadTimeout;
    ++g_liveReaders;
}

TIPCam_MJPEG::~TIPCam_MJPEG() {
    FConnectTimer.SetEnabled(false);
    FCleanupTimer.SetEnabled(false);
    // The thread has posted its final message; at most its last few steps remain.
    if (FThread.joinable()) FThread.join();
    --g_liveReaders;
}

void TIPCam_MJPEG::Resume() { FThread = std::thread([this] { Execute(); }); }

void TIPCam_MJPEG::Stop() {
    FStopped = true;
    FActive = false;
}

void TIPCam_MJPEG::Execute() {
    FClient.host = FHost;
    FClient.port = ConnectPort(FPort);
    TStreamParser parser(nullptr, [this](const void* b, int32_t n) { return ParseData(b, n); });

    int status = 0;
    try {
        FConnectTimer.SetEnabled(true);
        try {
            FClient.Connect();
        } catch (...) {
            FConnectTimer.SetEnabled(false);
            throw;
        }
        FConnectTimer.SetEnabled(false);
        FClient.WriteLn(BuildCameraRequest({FHost, FPort, FAuthRequired, FUsername, FPassword, FPath}));
        status = ParseStatusLine(FClient.ReadLn());
    } catch (...) {
        status = 0;
    }

    if (status == 200) {
        FActive = true;
        if (FStopped) FActive = false;  // Stop sets FStopped before it clears FActive
        PostMessageW(FWnd, WM_CAMSTATUS, 200, 200);
        try {
            while (FActive) {
                FClient.readTimeoutMs = kReadTimeout;
                FClient.CheckForDisconnect();
                FClient.ReadStream([&parser](const uint8_t* p, size_t n) { parser.Write(p, static_cast<int32_t>(n)); },
                                   kBlock);
            }
        } catch (...) {
            status = -1;
        }
    }

    FConnectTimer.SetEnabled(false);
    PostMessageW(FWnd, WM_CAMSTATUS, static_cast<WPARAM>(static_cast<INT_PTR>(status)), FActive ? 1 : 0);
    // From here on the GUI thread may destroy this reader at its next cleanup tick; the
    // destructor joins this thread, so nothing below may touch the reader.
    FCleanupTimer.SetEnabled(true);
}

int32_t TIPCam_MJPEG::ParseData(const void* buffer, int32_t count) { return FScanner.ParseData(buffer, count); }

void TIPCam_MJPEG::HandlePicture(const uint8_t* data, size_t size) {
    if (!FDecoder.Load(FDecoded, data, size)) return;  // undecodable pictures are dropped
    FFrame = &FDecoded;
    if (FDecoded.width != FTargetWidth || FDecoded.height != FTargetHeight) {
        ScaleBitmapInto(FDecoded, FScaled, FTargetWidth, FTargetHeight);
        FFrame = &FScaled;
    }
    winui::Synchronize([this] { PublishFrame(); });
}

void TIPCam_MJPEG::PublishFrame() {
    const Bitmap24& frame = *FFrame;
    if (FOnFrame) FOnFrame(frame);  // an error here ends the reader's stream with -1
    if (FTempPath.empty()) return;
    // No sharing: while the filter reads the file this open fails and the picture is skipped;
    // while we write, the filter's open fails and it keeps its previous picture.
    UniqueKernelHandle file(CreateFileA((FTempPath + kFrameFileName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const auto header = FrameFileHeader(frame);
    DWORD written = 0;
    if (!WriteFile(file.get(), header.data(), static_cast<DWORD>(header.size()), &written, nullptr) ||
        written != header.size())
        return;
    WriteFile(file.get(), frame.bits.data(), static_cast<DWORD>(frame.bits.size()), &written, nullptr);
}

void TIPCam_MJPEG::ConnectTimerTick() {
    FConnectTimer.SetEnabled(false);
    // Ends the connect that the reader thread is blocked in; the reader then ends with 0.
    FClient.Disconnect();
}

void TIPCam_MJPEG::CleanupTimerTick() {
    if (FClient.Opened()) {
        FClient.Close();
        if (FClient.Opened()) return;
    }
    FCleanupTimer.SetEnabled(false);
    delete this;
}

}  // namespace lnt
