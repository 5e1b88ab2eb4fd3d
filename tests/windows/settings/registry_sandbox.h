// Tests share one wine prefix: each test starts without lnt's settings key and removes what it
// made, so the registry is left as it was found.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/unique_handle.h"

namespace lnt::test {

// Paths relative to HKEY_CURRENT_USER, used by every helper here: the settings key and its camera
// subkey.
inline constexpr char kSettingsPath[] = "Software\\Corvane\\Lanternis";
inline constexpr char kCameraPath[] = "Software\\Corvane\\Lanternis\\IPCam";

inline void DeleteSettingsKey() {
    // RegDeleteTreeA empties the key, and RegDeleteKeyA then removes the key itself, which it can
    // only do once there are no subkeys left.
    RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsPath);
    RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsPath);
    // The maker's key goes too, when nothing else lives under it.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Corvane");
}

// True when the key opens for reading. Opening, unlike the store's readers, never creates it.
inline bool KeyExists(const char* path) {
    UniqueRegKey key;
    bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    if (!ok) key.release();
    return ok;
}

// Creates the key path if missing, then writes exactly the bytes given: no terminator is added and
// no type check is made. Failures are silent, so tests check the result by reading it back.
inline void SetRaw(const char* path, const char* name, DWORD type, const void* data, DWORD size) {
    UniqueRegKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS) {
        key.release();
        return;
    }
    RegSetValueExA(key.get(), name, 0, type, static_cast<const BYTE*>(data), size);
}

inline void SetText(const char* path, const char* name, const std::string& text, DWORD type = REG_SZ) {
    // The size counts the terminating NUL, as a REG_SZ is normally stored. For example, "3" is
    // written as 2 bytes.
    SetRaw(path, name, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

inline void SetDword(const char* path, const char* name, DWORD v) { SetRaw(path, name, REG_DWORD, &v, sizeof v); }

struct RawValue {
    DWORD type = REG_NONE;
    std::string data;
};

// Two queries: the first learns the size, the second fills the buffer. The string is then trimmed
// to the size the second query reports, which can be smaller. A missing key or value gives
// nullopt.
inline std::optional<RawValue> GetRaw(const char* path, const char* name) {
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        key.release();
        return std::nullopt;
    }
    RawValue v;
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), name, nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    v.data.resize(size);
    if (RegQueryValueExA(key.get(), name, nullptr, &v.type, reinterpret_cast<BYTE*>(v.data.data()), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    v.data.resize(size);
    return v;
}

inline std::optional<DWORD> GetDword(const char* path, const char* name) {
    auto v = GetRaw(path, name);
    // Only a REG_DWORD of exactly 4 bytes counts; any other type or size gives nullopt.
    if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    DWORD d;
    memcpy(&d, v->data.data(), 4);
    return d;
}

}  // namespace lnt::test
