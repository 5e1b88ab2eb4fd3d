// lnt.exe configured for the fake camera keeps the frame file current with the camera's pictures.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../settings/registry_sandbox.h"
#include "camera/frame_file.h"
#include "common/unique_handle.h"
#include "fake_camera_ports.h"
#include "lnt_process.h"

namespace {

constexpr DWORD kBound = 20000;  // a bound for wine, never a delay

std::string FramePath() {
    char dir[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, dir);
    return std::string(dir, n) + lnt::kFrameFileName;
}

// Reads the frame file the way the filter does: the whole file under an exclusive open.
std::vector<uint8_t> ReadFrameFile() {
    std::vector<uint8_t> bytes;
    lnt::UniqueKernelHandle f(CreateFileA(FramePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(f.get(), &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty() && !ReadFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
    bytes.resize(got);
    return bytes;
}

TEST(LntEndToEnd, FakeAxisCameraKeepsTheFrameFileCurrent) {
    const lnt::test::FakeCameraPorts ports = lnt::test::ReadFakeCameraPorts();
    ASSERT_NE(ports.port, 0);
    lnt::test::DeleteSettingsKey();
    DeleteFileA(FramePath().c_str());
    lnt::test::SetText(lnt::test::kCameraPath, "Hostname", "127.0.0.1");
    lnt::test::SetDword(lnt::test::kCameraPath, "Port", ports.port);
    lnt::test::SetText(lnt::test::kCameraPath, "Model", "Axis 206");
    lnt::test::SetText(lnt::test::kCameraPath, "Res", "640x480");

    lnt::test::LntProcess lnt(LNT_EXE);
    ASSERT_TRUE(lnt.Started());

    // Another process's file has no event to wait on: poll, within a bound.
    std::vector<uint8_t> file;
    FILETIME first{}, later{};
    const ULONGLONG deadline = GetTickCount64() + kBound;
    while ((file = ReadFrameFile()).size() != 921654u && GetTickCount64() < deadline) Sleep(50);
    ASSERT_EQ(file.size(), 921654u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[10], 54);
    EXPECT_GT(file[54 + 1920 * 10 + 30], 200);            // bottom rows blue
    EXPECT_GT(file[54 + 1920 * 470 + 30 + 2], 200);       // top rows red
    // ... and it keeps being rewritten.
    auto writeTime = [](FILETIME& t) {
        WIN32_FILE_ATTRIBUTE_DATA a{};
        if (GetFileAttributesExA(FramePath().c_str(), GetFileExInfoStandard, &a)) t = a.ftLastWriteTime;
    };
    writeTime(first);
    later = first;
    while (CompareFileTime(&later, &first) == 0 && GetTickCount64() < deadline + kBound) {
        Sleep(50);
        writeTime(later);
    }
    EXPECT_NE(CompareFileTime(&later, &first), 0);

    // The filter's release message ends lnt: its instance counter, reset at start, reaches 0.
    HWND main = lnt.WaitForMainWindow();
    for (int i = 0; i < 3 && main && lnt.Running(); ++i) {
        PostMessageW(main, 12024, 0, 0);
        lnt.ExitCode(2000);
    }
    EXPECT_EQ(lnt.ExitCode(), 0u) << "lnt did not end on the release message";
    lnt.Kill();
    DeleteFileA(FramePath().c_str());
    lnt::test::DeleteSettingsKey();
}

}  // namespace
