// The reader: one thread per connection attempt. It connects to the camera, sends one GET, reads
// the status line and, on 200, reads the body in blocks of 100 bytes into the frame scanner until
// stopped or failed; on 401 it reads the header for a Digest challenge. It reports to FWnd with
// WM_CAMSTATUS, closes its connection and destroys itself on the GUI thread (its own cleanup tick)
// after the final message. Never reused, never freed by anyone else.
#pragma once

#ifndef _WIN32
#error "tam_ipcam_mjpeg.h is Windows-only"
#endif

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "camera/bitmap24.h"
#include "camera/digest_auth.h"
#include "camera/frame_scanner.h"
#include "camera/jpeg_decoder.h"
#include "camera/response_body.h"
#include "net/tcp_client.h"
#include "winui/timer.h"

namespace lnt {

inline constexpr UINT WM_CAMSTATUS = WM_USER + 1;

// Called on the GUI thread with the reader's bitmap, which stays the reader's.
using TFrameEvent = std::function<void(const Bitmap24& frame)>;

// The user's temporary directory with a trailing backslash (GetTempPathA); empty when the system
// gives none that fits, and then no frame file is written.
std::string GetTempDir();

class TIPCam_MJPEG {
public:
    // GUI thread: the thread is created suspended; fill the fields below, then Resume().
    TIPCam_MJPEG();
    TIPCam_MJPEG(const TIPCam_MJPEG&) = delete;
    TIPCam_MJPEG& operator=(const TIPCam_MJPEG&) = delete;

    // Written only before Resume().
    HWND FWnd = nullptr;
    std::string FHost;
    int32_t FPort = 80;
    bool FAuthRequired = false;
    std::string FUsername;
    std::string FPassword;
    std::string FPath;
    // The camera's last Digest challenge, answered in place of Basic credentials, and how often
    // its nonce was used before.
    std::optional<DigestChallenge> FDigest;
    uint32_t FNonceCount = 1;
    TFrameEvent FOnFrame;
    int FTargetWidth = 320;
    int FTargetHeight = 240;

    void Resume();  // GUI thread
    // Any thread: ends the attempt at once, whatever it waits for (connect, status line, the
    // next block), so the camera sees the connection close within milliseconds: a camera that
    // serves one client refuses the next reader while this one stays connected. A reader
    // stopped before it begins to stream never streams. Does not wait.
    void Stop();

    // GUI thread, once the final message is on its way (Finished): what the attempt came to.
    bool Finished() const { return FFinished.load(); }
    bool Streaming() const { return FStreaming.load(); }  // it posted (200, 200)
    int FinalStatus() const { return FFinalStatus; }
    int Pictures() const { return FPictures; }  // pictures published
    // The Digest challenge of a 401 answer, if it carried one we can answer.
    const std::optional<DigestChallenge>& Challenge() const { return FChallenge; }

    // Readers alive in this process (tests wait for every reader to have destroyed itself).
    static int LiveCount();

private:
    ~TIPCam_MJPEG();  // only CleanupTimerTick destroys a reader

    void Execute();                                // reader thread
    int32_t ParseData(const void* buffer, int32_t count);  // reader thread
    void HandlePicture(const uint8_t* data, size_t size);  // reader thread
    void PublishFrame();                           // GUI thread, the reader waiting
    void ReadChallenge();                          // reader thread, after a 401 status line
    void CleanupTimerTick();                       // GUI thread

    std::thread FThread;
    winui::Timer FCleanupTimer;
    net::TcpClient FClient;
    FrameScanner FScanner;
    ResponseBody FBody;
    JpegDecoder FDecoder;
    std::atomic<bool> FActive{false};
    std::atomic<bool> FStopped{false};  // remembers a Stop that came before streaming began
    std::atomic<bool> FStreaming{false};
    std::atomic<bool> FFinished{false};
    // Written by the reader thread before FFinished is set, read by the GUI thread after.
    int FFinalStatus = 0;
    int FPictures = 0;
    std::optional<DigestChallenge> FChallenge;
    // The decoded picture, and the picture brought to the target size when it had another size.
    // Both keep their memory from frame to frame; FFrame is the one published.
    Bitmap24 FDecoded;
    Bitmap24 FScaled;
    const Bitmap24* FFrame = nullptr;
    std::string FTempPath;
};

}  // namespace lnt
