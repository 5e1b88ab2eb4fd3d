// Names of lnt.exe's own resources (lnt.rc.in), shared by the code that loads them.
#pragma once

namespace lnt::res {

inline constexpr wchar_t kMainIcon[] = L"MAINICON";    // 16 x 16, 256 colours; also the tray icon
inline constexpr wchar_t kAboutPicture[] = L"ABOUTPIC";  // 159 x 33, 24 bits per pixel

}  // namespace lnt::res
