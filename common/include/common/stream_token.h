// Stream tokens: how lnt knows whether any filter, in any application of the user, still needs
// it. A filter pin that has streamed holds one token file in the user's temporary directory,
// open without sharing and deleted when closed; the token goes away when the pin is released
// and also when its process dies, since the system closes the handle then. lnt counts the
// tokens that are still held, so neither its start-up reset of "Instances" nor a crashed
// application can leave it with a wrong count.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/unique_handle.h"

namespace lnt {

namespace detail {
// "<temp>\~LNTstream-" ; false when the temporary directory's path is too long.
inline bool StreamTokenPrefix(char (&out)[MAX_PATH]) noexcept {
    DWORD n = GetTempPathA(MAX_PATH, out);
    if (n == 0 || n >= MAX_PATH - 40) return false;
    std::snprintf(out + n, MAX_PATH - n, "~LNTstream-");
    return true;
}
}  // namespace detail

// A new token, or an empty handle when none can be made (lnt then only has the release message
// and "Instances" to go by). Any thread.
inline UniqueKernelHandle CreateStreamToken() noexcept {
    static volatile LONG s_serial = 0;
    char path[MAX_PATH];
    if (!detail::StreamTokenPrefix(path)) return UniqueKernelHandle();
    const size_t used = std::strlen(path);
    std::snprintf(path + used, MAX_PATH - used, "%lu-%ld.tmp", GetCurrentProcessId(),
                  InterlockedIncrement(&s_serial));
    return UniqueKernelHandle(CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

// How many tokens are held now. A token file left behind by a process that ended without closing
// it (a machine that lost power) is not held: it is deleted here. Any thread.
inline int CountHeldStreamTokens() noexcept {
    char pattern[MAX_PATH];
    if (!detail::StreamTokenPrefix(pattern)) return 0;
    char path[MAX_PATH];
    std::snprintf(path, MAX_PATH, "%s", pattern);
    char* name = std::strrchr(path, '\\');
    const size_t folder = name ? static_cast<size_t>(name - path) + 1 : 0;
    std::strncat(pattern, "*.tmp", MAX_PATH - std::strlen(pattern) - 1);

    int held = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::snprintf(path + folder, MAX_PATH - folder, "%s", found.cFileName);
        // A held token is open without sharing: deleting it fails.
        if (!DeleteFileA(path) && GetLastError() != ERROR_FILE_NOT_FOUND) ++held;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return held;
}

}  // namespace lnt
