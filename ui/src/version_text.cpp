/*
 * Finds the running executable's path, loads its whole version resource and formats the four
 * 16-bit parts of the fixed file version. Any failed step returns an empty string.
 */
#include "ui/version_text.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace lnt {

std::wstring GetVersionText() {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH or more means the path may be cut short.
    if (n == 0 || n >= MAX_PATH) return {};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(path, 0, size, info.data())) return {};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // The root query "\\" gives the fixed block; the length check makes sure the whole structure
    // is there.
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed ||
        len < sizeof(VS_FIXEDFILEINFO))
        return {};
    wchar_t text[64];
    std::swprintf(text, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

}  // namespace lnt
