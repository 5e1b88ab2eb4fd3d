// The reader: one thread per connection attempt. It connects to the camera, sends one GET, reads
// the status line and, on 200, reads the body in blocks of 100 bytes into the frame scanner until
// stopped or failed. It reports to FWnd with WM_CAMSTATUS and destroys itself on the GUI thread
// (its own cleanup tick) after the final message. Never reused, never freed by anyone else.
#pragma once

#ifndef _WIN32
#error "tam_ipcam_mjpeg.h is Windows-only"
#endif

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "camera/bitmap24.h"
#include "camera/frame_scanner.h"
#include "camera/jpeg_decoder.h"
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
    TFrameEvent FOnFrame;
    int FTargetWidth = 320;
    int FTargetHeight = 240;

    void Resume();  // GUI thread
    // Any thread: ends streaming after the block under way; a reader stopped before it begins
    // to stream never streams. Neither waits nor closes anything.
    void Stop();

    // Readers alive in this process (tests wait for every reader to have destroyed itself).
    static int LiveCount();

private:
    ~TIPCam_MJPEG();  // only CleanupTimerTick destroys a reader

    void Execute();                                // reader thread
    int32_t ParseData(const void* buffer, int32_t count);  // reader thread
    void HandlePicture(const uint8_t* data, size_t size);  // reader thread
    void PublishFrame();                           // GUI thread, the reader waiting
    void ConnectTimerTick();                       // GUI thread
    void CleanupTimerTick();                       // GUI thread

    std::thread FThread;
    winui::Timer FCleanupTimer;
    winui::Timer FConnectTimer;
    net::TcpClient FClient;
    FrameScanner FScanner;
    JpegDecoder FDecoder;
    std::atomic<bool> FActive{false};
    std::atomic<bool> FStopped{false};  // remembers a Stop that came before streaming began
    // The decoded picture, and the picture brought to the target size when it had another size.
    // Both keep their memory from frame to frame; FFrame is the one published.
    Bitmap24 FDecoded;
    Bitmap24 FScaled;
    const Bitmap24* FFrame = nullptr;
    std::string FTempPath;
};

}  // namespace lnt
