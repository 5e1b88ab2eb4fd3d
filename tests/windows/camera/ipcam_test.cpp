#include "camera/tam_ipcam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "settings/credentials.h"
#include "settings/tam_registry.h"

#include "camera_test_support.h"
#include "fake_camera_ports.h"

namespace {

using namespace lnt;
using namespace lnt::test;
using namespace std::chrono_literals;

class FakePreview : public PreviewSink {
public:
    void SetLive(bool live) override { live_.push_back(live); }
    void CopyFrame(const Bitmap24& frame) override {
        ++frames;
        last = frame;
    }
    std::vector<bool> live_;
    int frames = 0;
    Bitmap24 last;
};

class IPCamTest : public testing::Test {
protected:
    void SetUp() override {
        winui::App();
        ports_ = ReadFakeCameraPorts();
        ASSERT_NE(ports_.port, 0);
    }
    void TearDown() override {
        EXPECT_TRUE(PumpUntil([] { return TIPCam_MJPEG::LiveCount() == 0; }, 15s));
        DeleteFileA(FramePath().c_str());
    }
    TIPCam::SettingsSource Settings(const std::string& model, int32_t port = 0, const std::string& password = "") {
        return [=, this] {
            CameraSettings s;
            s.port = port ? port : ports_.port;
            s.model = model;
            if (!password.empty()) {
                s.authRequired = true;
                s.username = "root";
                s.password = password;
            }
            return s;
        };
    }
    FakeCameraPorts ports_;
};

TEST_F(IPCamTest, AxisModelStreamsAtTheTargetSizeIntoThePreview) {
    FakePreview preview;
    {
        TIPCam cam(nullptr, 640, 480, Settings("AXIS 207W"));
        cam.SetPreview(&preview);
        cam.Restart();
        ASSERT_TRUE(PumpUntil([&] { return preview.frames >= 2; }));
        EXPECT_EQ(cam.Attempts(), 1);
    }
    // Restart hid the picture, status 200 showed it.
    ASSERT_GE(preview.live_.size(), 2u);
    EXPECT_FALSE(preview.live_[0]);
    EXPECT_TRUE(preview.live_[1]);
    EXPECT_EQ(preview.last.width, 640);
    EXPECT_EQ(preview.last.height, 480);
    EXPECT_GT(preview.last.TopRow(0)[2], 200);  // the fake Axis camera sends red over blue
}

TEST_F(IPCamTest, OtherMakesAreScaledToTheTargetSize) {
    FakePreview preview;
    {
        TIPCam cam(nullptr, 320, 240, Settings("Sony SNC-CS3"));  // the fake Sony sends 352x288
        cam.SetPreview(&preview);
        cam.Restart();
        ASSERT_TRUE(PumpUntil([&] { return preview.frames >= 1; }));
    }
    EXPECT_EQ(preview.last.width, 320);
    EXPECT_EQ(preview.last.height, 240);
}

TEST_F(IPCamTest, EveryFailureIsAnsweredByANewAttempt) {
    // No make matches: the root path, which the fake camera answers with 404.
    TIPCam cam(nullptr, 320, 240, Settings("Generic"));
    cam.Restart();
    ASSERT_TRUE(PumpUntil([&] { return cam.Attempts() >= 4; }));

    TIPCam refused(nullptr, 320, 240, Settings("Axis 206", ports_.refused));
    refused.Restart();
    ASSERT_TRUE(PumpUntil([&] { return refused.Attempts() >= 4; }));
}

TEST_F(IPCamTest, RefusingCamerasArePacedAndARestartConnectsAtOnce) {
    // A refused port and a camera that answers 401 to every login (the fake Panasonic WV wants
    // Digest as root/pass), side by side for 4 s: attempts at 0, 0, 0.5, 1.5 and 3.5 s.
    TIPCam refused(nullptr, 320, 240, Settings("Axis 206", ports_.refused));
    TIPCam unauthorized(nullptr, 320, 240, Settings("Panasonic WV-NS202", 0, "wrong"));
    refused.Restart();
    unauthorized.Restart();
    const auto until = Clock::now() + 4s;
    PumpUntil([&] { return Clock::now() >= until; }, 10s);
    std::printf("attempts in 4 s: refused port %d, 401 camera %d\n", refused.Attempts(), unauthorized.Attempts());
    for (TIPCam* cam : {&refused, &unauthorized}) {
        EXPECT_GE(cam->Attempts(), 3);
        EXPECT_LE(cam->Attempts(), 6);
        EXPECT_GE(cam->Failures(), 3);
        // The settings dialog's restart does not wait for the pause.
        const int before = cam->Attempts();
        cam->Restart();
        EXPECT_EQ(cam->Attempts(), before + 1);
        EXPECT_EQ(cam->Failures(), 0);
    }
}

TEST_F(IPCamTest, StreamsThatEndAfterPicturesComeBackAtOnce) {
    // The fake Mobotix closes after every third picture: each connection that brought pictures
    // is followed by the next at once, however often.
    FakePreview preview;
    TIPCam cam(nullptr, 320, 240, Settings("Mobotix M12"));
    cam.SetPreview(&preview);
    const auto started = Clock::now();
    cam.Restart();
    ASSERT_TRUE(PumpUntil([&] { return cam.Attempts() >= 8; }));
    const auto took = Clock::now() - started;
    EXPECT_EQ(cam.Failures(), 0);
    EXPECT_GE(preview.frames, 18);
    EXPECT_LT(took, 6s) << "reconnects were paced";
    std::printf("8 connections of 3 pictures in %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(IPCamTest, DigestCameraStreamsWithTheStoredPassword) {
    // The fake Panasonic WV: Digest as root/pass, 3 pictures per connection, a nonce good for two
    // connections, then stale.
    FakePreview preview;
    TIPCam cam(nullptr, 320, 240, Settings("Panasonic WV-NS202", 0, "pass"));
    cam.SetPreview(&preview);
    cam.Restart();
    ASSERT_TRUE(PumpUntil([&] { return preview.frames >= 12; }));
    EXPECT_LE(cam.Failures(), 1);
    // First Basic then Digest; then per nonce two connections and one stale answer.
    EXPECT_LE(cam.Attempts(), 8);
    EXPECT_GT(preview.last.TopRow(0)[2], 200);
}

TEST_F(IPCamTest, OneClientCameraServesTheNewReaderAfterARestart) {
    // The fake Panasonic BB serves one client and sends a picture every 3 s: the stopped reader
    // must let go at once, not at its next read.
    FakePreview preview;
    TIPCam cam(nullptr, 320, 240, Settings("Panasonic BB-HCM311"));
    cam.SetPreview(&preview);
    cam.Restart();
    ASSERT_TRUE(PumpUntil([&] { return preview.frames >= 1; }));
    const auto restarted = Clock::now();
    cam.Restart();
    ASSERT_TRUE(PumpUntil([&] { return preview.frames >= 2; }, 10s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
    std::printf("one-client camera: new reader served %lld ms after the restart\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, 2000ms);  // within a second on an idle machine
}

TEST_F(IPCamTest, ChildOfItsOwnerAt320By240) {
    HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    {
        TIPCam cam(owner, 320, 240, Settings("Axis 206"));
        EXPECT_EQ(GetParent(cam.Handle()), owner);
        RECT rc{};
        GetWindowRect(cam.Handle(), &rc);
        EXPECT_EQ(rc.right - rc.left, 320);
        EXPECT_EQ(rc.bottom - rc.top, 240);
        // Status messages reach the component through its window; with no reader of its own
        // under way (a stopped reader's messages), they change nothing: no picture shown, no
        // new attempt.
        FakePreview preview;
        cam.SetPreview(&preview);
        for (const auto& [w, l] : {std::pair<WPARAM, LPARAM>{200, 200}, {200, 0}, {0, 0}, {401, 0}, {123, 0}})
            EXPECT_EQ(SendMessageW(cam.Handle(), WM_CAMSTATUS, w, l), 0);
        EXPECT_TRUE(preview.live_.empty());
        EXPECT_EQ(cam.Attempts(), 0);
    }
    DestroyWindow(owner);
}

}  // namespace

namespace {

// Deletes what a test wrote under the settings key; values that were there before stay.
class RegistryValues {
public:
    RegistryValues(const char* subkey, std::vector<const char*> names) : subkey_(subkey), names_(std::move(names)) {
        HKEY key = nullptr;
        keyExisted_ = RegOpenKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
        for (const char* n : names_) existed_.push_back(Exists(n));
    }
    ~RegistryValues() {
        for (size_t i = 0; i < names_.size(); ++i)
            if (!existed_[i]) RegDeleteKeyValueA(HKEY_CURRENT_USER, subkey_.c_str(), names_[i]);
        if (!keyExisted_) RegDeleteKeyA(HKEY_CURRENT_USER, subkey_.c_str());  // only if left empty
    }
    bool AnyExisted() const { return std::find(existed_.begin(), existed_.end(), true) != existed_.end(); }

private:
    bool Exists(const char* name) const {
        return RegGetValueA(HKEY_CURRENT_USER, subkey_.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
    std::string subkey_;
    std::vector<const char*> names_;
    std::vector<bool> existed_;
    bool keyExisted_ = false;
};

TEST(StoredCameraSettings, DefaultsThenStoredValuesWithCredentialsUnscrambled) {
    // Constructed outermost first, so the keys are removed innermost first.
    RegistryValues maker("Software\\Corvane", {});
    RegistryValues keys("Software\\Corvane\\Lanternis", {"CredentialKeys"});
    RegistryValues camera("Software\\Corvane\\Lanternis\\IPCam",
                          {"Hostname", "Port", "Model", "AuthRequired", "Username", "Password"});
    if (camera.AnyExisted()) GTEST_SKIP() << "camera settings already stored in this prefix";

    lnt::CameraSettings s = lnt::ReadStoredCameraSettings();
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 80);
    EXPECT_EQ(s.model, "Axis 206");
    EXPECT_FALSE(s.authRequired);
    EXPECT_EQ(s.username, "");
    EXPECT_EQ(s.password, "");

    lnt::RegWriteString(lnt::kRegCameraKey, "", "", "Hostname", "cam.example");
    lnt::RegWriteInteger(lnt::kRegCameraKey, "", "", "Port", 65536 + 8080);
    lnt::RegWriteString(lnt::kRegCameraKey, "", "", "Model", "Mobotix M24");
    lnt::RegWriteBool(lnt::kRegCameraKey, "", "", "AuthRequired", true);
    lnt::WriteCredential(lnt::Credential::Username, "root");
    lnt::WriteCredential(lnt::Credential::Password, "p:ss");
    s = lnt::ReadStoredCameraSettings();
    EXPECT_EQ(s.host, "cam.example");
    EXPECT_EQ(s.port, 65536 + 8080);
    EXPECT_EQ(s.model, "Mobotix M24");
    EXPECT_TRUE(s.authRequired);
    EXPECT_EQ(s.username, "root");
    EXPECT_EQ(s.password, "p:ss");
}

}  // namespace
