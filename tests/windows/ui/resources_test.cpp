// The program's own resources, linked into this test exactly as into lnt.exe: the version
// text comes from the fixed file information, the banner and icon are what the windows use.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winui/controls.h"
#include "resource_names.h"
#include "ui/version_text.h"

namespace {

TEST(ProgramResources, VersionTextIsTheFixedFileVersion) { EXPECT_EQ(lnt::GetVersionText(), L"1.1.3.40"); }

TEST(ProgramResources, FixedFileInfoCarriesTheFileVersion) {
    // The four numbers come from the fixed part; the strings carry the same version only for
    // people reading the file's properties.
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 1u);
    EXPECT_EQ(fixed->dwFileVersionLS, (3u << 16) | 40u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(ProgramResources, AboutPictureIs159By33) {
    lnt::winui::Picture24 banner;
    ASSERT_TRUE(lnt::winui::LoadBitmapResource(GetModuleHandleW(nullptr), lnt::res::kAboutPicture, &banner));
    EXPECT_EQ(banner.width, 159);
    EXPECT_EQ(banner.height, 33);
    HRSRC res = FindResourceW(nullptr, lnt::res::kAboutPicture, MAKEINTRESOURCEW(2) /*RT_BITMAP*/);
    ASSERT_TRUE(res);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(nullptr, res)));
    EXPECT_EQ(header->biBitCount, 24);
}

TEST(ProgramResources, MainIconIs16By16With256Colours) {
    HRSRC group = FindResourceW(nullptr, lnt::res::kMainIcon, MAKEINTRESOURCEW(14) /*RT_GROUP_ICON*/);
    ASSERT_TRUE(group);
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, group)));
    ASSERT_EQ(*reinterpret_cast<const WORD*>(dir + 4), 1) << "one picture in the icon";
    const BYTE* entry = dir + 6;  // width, height, colours, reserved, planes, bit count, bytes, id
    EXPECT_EQ(entry[0], 16);
    EXPECT_EQ(entry[1], 16);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 8);
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), lnt::res::kMainIcon, IMAGE_ICON, 16, 16, 0));
    ASSERT_TRUE(icon);
    DestroyIcon(icon);
}

TEST(ProgramResources, ManifestAsksForCommonControls6) {
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /*RT_MANIFEST*/);
    ASSERT_TRUE(res);
    const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, res)));
    std::string manifest(text, SizeofResource(nullptr, res));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
}

}  // namespace
