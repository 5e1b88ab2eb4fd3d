#include <winsock2.h>
#include <ws2tcpip.h>

#include "camera/tam_ipcam_mjpeg.h"

#include <gtest/gtest.h>

#include <optional>

#include "camera/jpeg_decoder.h"

#include "camera_test_support.h"
#include "fake_camera_ports.h"

namespace {

using Final = std::pair<int, LPARAM>;
using namespace lnt;
using namespace lnt::test;
using namespace std::chrono_literals;

class ReaderTest : public testing::Test {
protected:
    void SetUp() override {
        winui::App();  // this thread is the GUI thread
        ports_ = ReadFakeCameraPorts();
        ASSERT_NE(ports_.port, 0) << "fake camera not running";
        DeleteFileA(FramePath().c_str());
    }
    void TearDown() override {
        // Every reader destroys itself after its final message; none may outlive the test.
        EXPECT_TRUE(PumpUntil([] { return TIPCam_MJPEG::LiveCount() == 0; }, 15s));
        DeleteFileA(FramePath().c_str());
    }

    // A reader for the fake camera's scenario path (without its leading slash).
    TIPCam_MJPEG* Start(const std::string& path, int targetW = 320, int targetH = 240, uint16_t port = 0) {
        auto* r = new TIPCam_MJPEG();
        r->FWnd = status_.hwnd();
        r->FHost = "127.0.0.1";
        r->FPort = port ? port : ports_.port;
        r->FPath = path;
        r->FTargetWidth = targetW;
        r->FTargetHeight = targetH;
        r->FOnFrame = [this](const Bitmap24& f) {
            frames_.push_back({f.width, f.height});
            pixels_.push_back(f.bits);
            if (onFrame_) onFrame_(f);
        };
        if (digest_) r->FDigest = digest_;
        r->FNonceCount = nonceCount_;
        if (!username_.empty()) {
            r->FAuthRequired = true;
            r->FUsername = username_;
            r->FPassword = password_;
        }
        last_ = r;
        started_ = Clock::now();
        r->Resume();
        return r;
    }
    bool WaitFinal(size_t count = 1) {
        return PumpUntil([&] {
            size_t finals = 0;
            for (const Status& s : status_.statuses) finals += !(s.wParam == 200 && s.lParam == 200);
            return finals >= count;
        }, 30s);
    }
    std::pair<int, LPARAM> Last() const {
        return {status_.statuses.back().wParam, status_.statuses.back().lParam};
    }
    bool SawStreaming() const {
        return !status_.statuses.empty() && status_.statuses.front().wParam == 200 && status_.statuses.front().lParam == 200;
    }

    // The pixels of a fixture as the reader publishes it (320 x 240 fixtures need no scaling).
    static std::vector<uint8_t> Decoded(const char* fixture) {
        const std::vector<uint8_t> jpeg = ReadFile(std::string(LNT_FIXTURES "/") + fixture);
        Bitmap24 b;
        EXPECT_TRUE(LoadJpegToBitmap(b, jpeg.data(), jpeg.size())) << fixture;
        return b.bits;
    }
    void Reset() {
        frames_.clear();
        pixels_.clear();
        status_.statuses.clear();
    }

    FakeCameraPorts ports_;
    StatusWindow status_;
    std::vector<std::pair<int, int>> frames_;
    std::vector<std::vector<uint8_t>> pixels_;
    std::optional<DigestChallenge> digest_;
    uint32_t nonceCount_ = 1;
    std::string username_, password_;
    TIPCam_MJPEG* last_ = nullptr;
    std::function<void(const Bitmap24&)> onFrame_;
    TIPCam_MJPEG* stopMe_ = nullptr;
    Clock::time_point started_;
};


TEST_F(ReaderTest, StreamWithSplitMarkersWritesUprightFrameFile) {
    TIPCam_MJPEG* r = Start("stream?pic=red_over_blue_320x240.jpg&count=3&splitpic=1,-1&then=stall");
    ASSERT_TRUE(PumpUntil([&] { return frames_.size() >= 3; }));
    const auto stopped = Clock::now();
    r->Stop();
    ASSERT_TRUE(WaitFinal());
    EXPECT_TRUE(SawStreaming());
    // Stopped while the camera is silent: the stop ends the read under way at once, not after
    // the read time-out, and the stream counts as stopped.
    EXPECT_EQ(Last(), Final(200, 0));
    EXPECT_LT(status_.statuses.back().at - stopped, 2500ms);
    EXPECT_EQ(frames_.size(), 3u);

    const std::vector<uint8_t> file = ReadFile(FramePath());
    ASSERT_EQ(file.size(), 230454u);
    const uint8_t header[] = {'B', 'M', 0x36, 0x84, 0x03, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 230454
                              40, 0, 0, 0, 0x40, 1, 0, 0, 0xF0, 0, 0, 0,               // 40, width 320, height 240
                              1, 0, 24, 0, 0, 0, 0, 0, 0, 0x84, 0x03, 0};               // planes, 24 bits, BI_RGB, 230400
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), file.begin()));
    const uint8_t* bottomLeft = &file[54];
    const uint8_t* topRight = &file[54 + 239 * 960 + 319 * 3];
    EXPECT_GT(bottomLeft[0], 200);  // blue: the bottom half of the picture comes first
    EXPECT_LT(bottomLeft[2], 60);
    EXPECT_GT(topRight[2], 200);    // red on top
    EXPECT_LT(topRight[0], 60);
}

TEST_F(ReaderTest, StopWhileStreamingEndsWith200AndZero) {
    onFrame_ = [&](const Bitmap24&) {
        if (frames_.size() == 2) stopMe_->Stop();
    };
    stopMe_ = Start("stream?pic=red_over_blue_640x480.jpg&then=forever&interval_ms=20", 640, 480);
    ASSERT_TRUE(WaitFinal());
    EXPECT_TRUE(SawStreaming());
    EXPECT_EQ(Last(), Final(200, 0));
    EXPECT_EQ(frames_.front(), std::make_pair(640, 480));
    EXPECT_EQ(ReadFile(FramePath()).size(), 921654u);
}

TEST_F(ReaderTest, PicturesAreBroughtToTheTargetSize) {
    const struct {
        const char* pic;
        int w, h;
    } cases[] = {{"testsrc_640x480.jpg", 320, 240}, {"testsrc_352x288.jpg", 320, 240}, {"testsrc_1280x720.jpg", 640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pic);
        frames_.clear();
        status_.statuses.clear();
        Start(std::string("stream?pic=") + c.pic + "&count=2&chunked=1&then=close", c.w, c.h);
        ASSERT_TRUE(WaitFinal());
        EXPECT_EQ(Last(), Final(-1, 1));  // the camera closed the stream
        ASSERT_EQ(frames_.size(), 2u);
        EXPECT_EQ(frames_[0], std::make_pair(c.w, c.h));
        ASSERT_TRUE(PumpUntil([] { return TIPCam_MJPEG::LiveCount() == 0; }, 15s));
    }
}

TEST_F(ReaderTest, StatusLinesDecideTheFinalStatus) {
    const struct {
        const char* path;
        Final final;
    } cases[] = {
        {"status?line=HTTP/1.0%20401%20Unauthorized", {401, 0}},
        {"status?line=HTTP/1.1%20404%20Not%20Found", {0, 0}},
        {"raw?text=garbage%0D%0A", {0, 0}},
        {"raw?text=", {0, 0}},  // closed before any status line
        {"status?line=HTTP/1.0%20200", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        status_.statuses.clear();
        Start(c.path);
        ASSERT_TRUE(WaitFinal());
        EXPECT_EQ(status_.statuses.size(), 1u);  // never (200, 200)
        EXPECT_EQ(Last(), c.final);
    }
}

TEST_F(ReaderTest, ConnectFailuresEndWithZero) {
    Start("", 320, 240, ports_.refused);
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(Last(), Final(0, 0));

    status_.statuses.clear();
    TIPCam_MJPEG* r = new TIPCam_MJPEG();  // port 65536: its low 16 bits are 0
    r->FWnd = status_.hwnd();
    r->FHost = "127.0.0.1";
    r->FPort = 65536;
    r->Resume();
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(Last(), Final(0, 0));

    status_.statuses.clear();
    r = new TIPCam_MJPEG();  // empty host
    r->FWnd = status_.hwnd();
    r->FPort = ports_.port;
    r->Resume();
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(Last(), Final(0, 0));
}

TEST_F(ReaderTest, SilentAddressIsAbandonedAfterItsConnectLimit) {
    Start("", 320, 240, ports_.silent);
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(Last(), Final(0, 0));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(status_.statuses.back().at - started_);
    EXPECT_GE(waited.count(), 5500) << "ended before the 6 s connect limit";
    std::printf("silent address: final status after %lld ms\n", static_cast<long long>(waited.count()));
}

TEST_F(ReaderTest, StallWhileStreamingEndsWithMinusOneAfterTheReadTimeOut) {
    Start("stream?pic=red_over_blue_320x240.jpg&count=1&then=stall");
    ASSERT_TRUE(PumpUntil([&] { return frames_.size() == 1; }));
    const auto lastByte = Clock::now();
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(Last(), Final(-1, 1));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(status_.statuses.back().at - lastByte);
    EXPECT_GE(waited.count(), 4500) << "ended before the 5 s read time-out";
    std::printf("stall: final status %lld ms after the last picture\n", static_cast<long long>(waited.count()));
}

TEST_F(ReaderTest, CloseMidPictureEndsWithMinusOneAndDropsTheHalfPicture) {
    Start("stream?pic=red_over_blue_320x240.jpg&count=2&then=cut");
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(Last(), Final(-1, 1));
    EXPECT_EQ(frames_.size(), 2u);
}

TEST_F(ReaderTest, FrameEventErrorEndsTheStreamWithMinusOne) {
    onFrame_ = [](const Bitmap24&) { throw std::runtime_error("preview failed"); };
    Start("stream?pic=red_over_blue_320x240.jpg&then=forever&interval_ms=20");
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(Last(), Final(-1, 1));
    EXPECT_EQ(frames_.size(), 1u);
    // The event fires before the save, and an error there skips the save.
    EXPECT_EQ(GetFileAttributesA(FramePath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ReaderTest, FrameFileHeldOpenElsewhereSkipsPicturesThenSavingResumes) {
    HANDLE held = CreateFileA(FramePath().c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TIPCam_MJPEG* r = nullptr;
    onFrame_ = [&](const Bitmap24&) {
        if (frames_.size() == 3) {
            LARGE_INTEGER size{};
            GetFileSizeEx(held, &size);
            EXPECT_EQ(size.QuadPart, 0) << "a picture was written while the file was held";
            CloseHandle(held);  // this very picture is saved right after the event
            held = INVALID_HANDLE_VALUE;
            r->Stop();
        }
    };
    r = Start("stream?pic=red_over_blue_320x240.jpg&then=forever&interval_ms=20");
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(Last(), Final(200, 0));
    EXPECT_EQ(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFile(FramePath()).size(), 230454u);
}

TEST_F(ReaderTest, EndlessPictureWithoutEndMarkerKeepsStreaming) {
    // 16 MiB and more without an end marker: the picture is dropped, nothing is published, the
    // stream runs on until stopped.
    TIPCam_MJPEG* r = Start("endless");
    ASSERT_TRUE(PumpUntil([&] { return SawStreaming(); }));
    // Let roughly 40 MB pass: the reader sends nothing back, so count time on the GUI thread.
    const auto until = Clock::now() + 3s;
    PumpUntil([&] { return Clock::now() >= until; }, 10s);
    r->Stop();
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(Last(), Final(200, 0));
    EXPECT_TRUE(frames_.empty());
}

TEST_F(ReaderTest, FfmpegServerFillsTheFrameFileAtTheTargetSize) {
    const struct {
        uint16_t port;
        int w, h;
        bool redOverBlue;
    } cases[] = {{ports_.ffmpeg320, 320, 240, true}, {ports_.ffmpeg640, 640, 480, true}, {ports_.ffmpeg352, 320, 240, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        if (c.port == 0) GTEST_SKIP() << "ffmpeg not available";
        frames_.clear();
        status_.statuses.clear();
        TIPCam_MJPEG* r = nullptr;
        onFrame_ = [&](const Bitmap24&) {
            if (frames_.size() == 2) r->Stop();
        };
        r = Start("", c.w, c.h, c.port);
        ASSERT_TRUE(WaitFinal());
        EXPECT_TRUE(SawStreaming());
        EXPECT_EQ(Last(), Final(200, 0));
        ASSERT_EQ(frames_.size(), 2u);
        const std::vector<uint8_t> file = ReadFile(FramePath());
        const size_t stride = static_cast<size_t>(c.w) * 3;
        ASSERT_EQ(file.size(), 54 + stride * static_cast<size_t>(c.h));
        if (c.redOverBlue) {
            const uint8_t* bottom = &file[54 + stride * 10 + 30];
            const uint8_t* top = &file[54 + stride * static_cast<size_t>(c.h - 10) + 30];
            EXPECT_GT(bottom[0], 200);
            EXPECT_GT(top[2], 200);
        }
        ASSERT_TRUE(PumpUntil([] { return TIPCam_MJPEG::LiveCount() == 0; }, 15s));
    }
}

// The test plays the camera itself so the Stop lands exactly between connect and status line.
TEST_F(ReaderTest, StopBeforeStreamingNeverStreams) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ASSERT_EQ(listen(listener, 1), 0);

    TIPCam_MJPEG* r = Start("", 320, 240, ntohs(addr.sin_port));
    SOCKET peer = accept(listener, nullptr, nullptr);
    ASSERT_NE(peer, INVALID_SOCKET);
    std::string request;
    char buf[512];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = recv(peer, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        request.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(request.rfind("GET / HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "\r\n"), std::string::npos);

    r->Stop();  // the reader waits for the status line now: the stop ends the wait at once
    ASSERT_TRUE(WaitFinal());
    EXPECT_EQ(status_.statuses.size(), 1u);  // never (200, 200)
    EXPECT_EQ(Last(), Final(0, 0));
    // The camera sees the connection closed by then.
    DWORD timeout = 5000;
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    EXPECT_EQ(recv(peer, buf, sizeof buf, 0), 0);
    // An answer that comes now reaches no one.
    std::vector<uint8_t> pic = ReadFile(LNT_FIXTURES "/red_16x8.jpg");
    std::string answer = "HTTP/1.1 200 OK\r\n\r\n";
    answer.append(pic.begin(), pic.end());
    send(peer, answer.data(), static_cast<int>(answer.size()), 0);
    PumpUntil([] { return TIPCam_MJPEG::LiveCount() == 0; }, 15s);
    EXPECT_TRUE(frames_.empty());
    closesocket(peer);
    closesocket(listener);
}

// One connection each, as a camera sends them: a damaged picture between two good ones costs only
// itself; every good picture is published, in order, pixel for pixel.
TEST_F(ReaderTest, DamagedPicturesNeverStopTheGoodOnes) {
    const auto blue = Decoded("red_over_blue_320x240.jpg");
    const auto src = Decoded("testsrc_320x240.jpg");
    const struct {
        const char* damaged;
        size_t published;  // the damaged picture itself decodes when it is only a warning
    } cases[] = {
        {"dqt15:testsrc_320x240.jpg", 2},
        {"stray", 2},
        {"bits12:testsrc_320x240.jpg", 2},
        {"bomb:red_16x8.jpg", 2},
        {"extraneous:testsrc_320x240.jpg", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damaged);
        Reset();
        Start(std::string("stream?pic=red_over_blue_320x240.jpg,") + c.damaged + ",testsrc_320x240.jpg&count=3&then=close");
        ASSERT_TRUE(WaitFinal());
        EXPECT_EQ(Last(), Final(-1, 1));  // the camera closed the stream
        ASSERT_EQ(pixels_.size(), c.published);
        EXPECT_TRUE(pixels_.front() == blue);
        EXPECT_TRUE(pixels_.back() == src);
        if (c.published == 3) {
            EXPECT_TRUE(pixels_[1] == src);
        }
        ASSERT_TRUE(PumpUntil([] { return TIPCam_MJPEG::LiveCount() == 0; }, 15s));
    }
}

TEST_F(ReaderTest, ChunkedBodiesArriveUncorrupted) {
    const auto src = Decoded("testsrc_320x240.jpg");
    const auto blue = Decoded("red_over_blue_320x240.jpg");
    for (const char* chunks : {"&chunk=1", "&chunk=7", "&chunk=100", "&chunk=4096", ""}) {
        SCOPED_TRACE(*chunks ? chunks : "one chunk per picture");
        Reset();
        Start(std::string("stream?pic=testsrc_320x240.jpg,red_over_blue_320x240.jpg&count=4&chunked=1&then=close") + chunks);
        ASSERT_TRUE(WaitFinal());
        EXPECT_EQ(Last(), Final(-1, 1));
        ASSERT_EQ(pixels_.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(pixels_[i] == (i % 2 ? blue : src)) << "picture " << i;
        ASSERT_TRUE(PumpUntil([] { return TIPCam_MJPEG::LiveCount() == 0; }, 15s));
    }
}

// The connection component answers a challenge with the next reader; here the test does, and
// checks each step against the fake camera's own check of the answer (a table: right and wrong
// password, qop auth or none, MD5 and MD5-sess, a nonce that has been used up).
TEST_F(ReaderTest, DigestChallengeIsAnsweredByTheNextReader) {
    std::optional<DigestChallenge> challenge;
    // The reader that sent a final message is alive while its message is handled.
    status_.onStatus = [&](const Status&) {
        if (last_ && last_->Finished()) challenge = last_->Challenge();
    };
    auto attempt = [&](const std::string& path) {
        Reset();
        challenge.reset();
        Start(path);
        EXPECT_TRUE(WaitFinal());
        EXPECT_TRUE(PumpUntil([] { return TIPCam_MJPEG::LiveCount() == 0; }, 15s));
        return Last();
    };
    const struct {
        const char* query;
        const char* password;
        bool right;
    } cases[] = {
        {"qop=auth&algorithm=MD5", "pass", true},
        {"qop=none&algorithm=MD5", "pass", true},
        {"qop=auth&algorithm=MD5-sess", "pass", true},
        {"qop=auth&algorithm=MD5", "wrong", false},
        {"qop=none&algorithm=MD5", "wrong", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + ", password " + c.password);
        const std::string path =
            std::string("digest?") + c.query + "&nonce_uses=1&pic=red_over_blue_320x240.jpg&count=1&then=close";
        username_ = "root";
        password_ = c.password;
        digest_.reset();
        EXPECT_EQ(attempt(path), Final(401, 0));  // Basic credentials: refused with a challenge
        ASSERT_TRUE(challenge.has_value()) << "no Digest challenge picked";
        EXPECT_FALSE(challenge->stale);
        digest_ = challenge;
        nonceCount_ = 1;
        if (!c.right) {
            EXPECT_EQ(attempt(path), Final(401, 0));
            ASSERT_TRUE(challenge.has_value());
            EXPECT_FALSE(challenge->stale) << "a wrong password is no stale nonce";
            EXPECT_TRUE(frames_.empty());
            continue;
        }
        EXPECT_EQ(attempt(path), Final(-1, 1));  // answered: one picture, then the camera closed
        EXPECT_EQ(frames_.size(), 1u);
        // The nonce served its one request: the same answer again is stale, the new nonce is taken.
        nonceCount_ = 2;
        EXPECT_EQ(attempt(path), Final(401, 0));
        ASSERT_TRUE(challenge.has_value());
        EXPECT_TRUE(challenge->stale);
        digest_ = challenge;
        nonceCount_ = 1;
        EXPECT_EQ(attempt(path), Final(-1, 1));
        EXPECT_EQ(frames_.size(), 1u);
    }
    status_.onStatus = nullptr;
}

}  // namespace
