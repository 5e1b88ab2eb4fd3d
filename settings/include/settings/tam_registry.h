// The settings store: every persistent setting of lnt lives under
// HKEY_CURRENT_USER\Software\Corvane\Lanternis[\sub1[\sub2[\sub3]]].
//
// Each call opens (creating, also for readers) the key, reads or writes one value and closes
// the key again: nothing is cached, so a value written by another process is seen by the next
// read. No call reports failure (RegTryWriteString aside); a key that cannot be opened reads
// as the default, and a write the system refuses is dropped. An empty subkey means "no subkey at this place".
// Texts are bytes in the system's ANSI code page.
//
// Thread: lnt calls these on its GUI thread; they keep no state, so any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lnt {

// Value names and the camera subkey used across lnt.
inline constexpr char kRegCameraKey[] = "IPCam";

// true for any non-zero REG_DWORD; false for a value of another type; default when missing.
bool RegReadBool(std::string_view key1, std::string_view key2, std::string_view key3,
                 std::string_view name, bool def);
// Written as REG_DWORD 1 or 0, replacing a value of any type.
void RegWriteBool(std::string_view key1, std::string_view key2, std::string_view key3,
                  std::string_view name, bool value);

// The REG_DWORD read; 1 for a value of another type; default when missing.
std::int32_t RegReadInteger(std::string_view key1, std::string_view key2, std::string_view key3,
                            std::string_view name, std::int32_t def);
void RegWriteInteger(std::string_view key1, std::string_view key2, std::string_view key3,
                     std::string_view name, std::int32_t value);

// REG_SZ or REG_EXPAND_SZ (not expanded), up to its first NUL; default when the text is
// empty, missing, of a non-text type, or longer than 64 KiB (type and size are checked before
// anything is read).
std::string RegReadString(std::string_view key1, std::string_view key2, std::string_view key3,
                          std::string_view name, std::string_view def);
// Written as REG_SZ with its terminating NUL.
void RegWriteString(std::string_view key1, std::string_view key2, std::string_view key3,
                    std::string_view name, std::string_view value);
// RegWriteString for the one caller that must know: false when the value was not written.
bool RegTryWriteString(std::string_view key1, std::string_view key2, std::string_view key3,
                       std::string_view name, std::string_view value);

}  // namespace lnt
