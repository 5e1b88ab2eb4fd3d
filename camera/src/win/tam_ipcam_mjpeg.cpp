#include "camera/tam_ipcam_mjpeg.h"

#include <cstdio>
#include <random>

#include "camera/ascii_text.h"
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
// Each resolved address of the camera gets this long to accept the connection.
constexpr int kConnectLimit = 6000;
constexpr int kReadTimeout = 5000;
constexpr size_t kBlock = 100;
// A decoded picture above this size (1920 x 1080 and more) is not kept for the next one: a
// camera that once sent a huge picture must not leave the reader holding its memory.
constexpr size_t kKeptDecodedBytes = size_t{8} << 20;
// A 401 answer's header is read for its challenge, within these bounds.
constexpr int kMaxChallengeLines = 100;

std::string ClientNonce() {
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    return text;
}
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
      FBody([this](const uint8_t* data, size_t size) { FScanner.ParseData(data, static_cast<int32_t>(size)); }),
      FTempPath(GetTempDir()) {
    FCleanupTimer.SetInterval(kCleanupInterval);
    FCleanupTimer.OnTimer = [this] { CleanupTimerTick(); };
    FClient.readTimeoutMs = kReadTimeout;
    FClient.connectTimeoutMs = kConnectLimit;
    ++g_liveReaders;
}

TIPCam_MJPEG::~TIPCam_MJPEG() {
    FCleanupTimer.SetEnabled(false);
    // The thread has posted its final message; at most its last few steps remain.
    if (FThread.joinable()) FThread.join();
    --g_liveReaders;
}

void TIPCam_MJPEG::Resume() { FThread = std::thread([this] { Execute(); }); }

void TIPCam_MJPEG::Stop() {
    FStopped = true;
    FActive = false;
    FClient.Disconnect();  // wakes the reader thread, which closes the socket itself
}

void TIPCam_MJPEG::Execute() {
    FClient.host = FHost;
    FClient.port = ConnectPort(FPort);
    TStreamParser parser(nullptr, [this](const void* b, int32_t n) { return ParseData(b, n); });

    int status = 0;
    try {
        FClient.Connect();
        std::optional<DigestAnswer> digest;
        if (FDigest) digest = DigestAnswer{*FDigest, FNonceCount, ClientNonce()};
        FClient.WriteLn(BuildCameraRequest({FHost, FPort, FAuthRequired, FUsername, FPassword, FPath},
                                           digest ? &*digest : nullptr));
        status = ParseStatusLine(FClient.ReadLn());
    } catch (...) {
        status = 0;
    }
    if (status == 401) ReadChallenge();

    if (status == 200) {
        FActive = true;
        if (FStopped) FActive = false;  // Stop sets FStopped before it clears FActive
        FStreaming = true;
        PostMessageW(FWnd, WM_CAMSTATUS, 200, 200);
        try {
            while (FActive) {
                FClient.readTimeoutMs = kReadTimeout;
                FClient.CheckForDisconnect();
                FClient.ReadStream([&parser](const uint8_t* p, size_t n) { parser.Write(p, static_cast<int32_t>(n)); },
                                   kBlock);
            }
        } catch (...) {
            // A Stop ends the read under way at once; the stream ended because it was stopped.
            status = FStopped ? 200 : -1;
        }
    }

    // The camera sees the connection end now, not at the cleanup tick.
    FClient.Close();
    FFinalStatus = status;
    const bool active = FActive;
    FFinished = true;
    PostMessageW(FWnd, WM_CAMSTATUS, static_cast<WPARAM>(static_cast<INT_PTR>(status)), active ? 1 : 0);
    // From here on the GUI thread may destroy this reader at its next cleanup tick; the
    // destructor joins this thread, so nothing below may touch the reader.
    FCleanupTimer.SetEnabled(true);
}

void TIPCam_MJPEG::ReadChallenge() {
    // Only the challenges matter; a header that does not end in time just has none.
    std::vector<std::string> challenges;
    try {
        for (int i = 0; i < kMaxChallengeLines; ++i) {
            const std::string line = FClient.ReadLn();
            if (line.empty()) break;
            constexpr std::string_view kName = "WWW-Authenticate:";
            if (StartsWithNoCase(line, kName)) challenges.push_back(line.substr(kName.size()));
        }
    } catch (...) {
    }
    FChallenge = PickDigestChallenge(challenges);
}

int32_t TIPCam_MJPEG::ParseData(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    FBody.Feed(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
    return count;
}

void TIPCam_MJPEG::HandlePicture(const uint8_t* data, size_t size) {
    struct Trim {  // whatever happens to this picture, a huge one's memory goes back
        Bitmap24& decoded;
        ~Trim() {
            if (decoded.bits.capacity() > kKeptDecodedBytes) decoded = Bitmap24{};
        }
    } trim{FDecoded};
    if (!FDecoder.Load(FDecoded, data, size)) return;  // undecodable pictures are dropped
    FFrame = &FDecoded;
    if (FDecoded.width != FTargetWidth || FDecoded.height != FTargetHeight) {
        ScaleBitmapInto(FDecoded, FScaled, FTargetWidth, FTargetHeight);
        FFrame = &FScaled;
    }
    if (winui::Synchronize([this] { PublishFrame(); })) ++FPictures;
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

void TIPCam_MJPEG::CleanupTimerTick() {
    if (FClient.Opened()) {
        FClient.Close();
        if (FClient.Opened()) return;
    }
    FCleanupTimer.SetEnabled(false);
    delete this;
}

}  // namespace lnt
