/*
 * Maps each read or write onto one value of a key under
 * HKEY_CURRENT_USER\Software\Corvane\Lanternis, built from up to three subkey names. OpenKey
 * creates the key with full access on every call, also for reads, and the handle is closed when
 * the call returns. ReadDword sorts a DWORD read into four outcomes that the Bool and Integer
 * readers turn into a value or the default. The string reader checks type and size before it reads
 * and retries when the value changes in between. Every write goes through WriteValue, whose
 * success only RegTryWriteString passes on.
 */
#include "settings/tam_registry.h"

#include <windows.h>

#include "common/unique_handle.h"

namespace lnt {
namespace {

// The store's root and base key; nothing changes them.
const HKEY kRootKey = HKEY_CURRENT_USER;
constexpr char kBaseKey[] = "Corvane\\Lanternis";
// No text lnt stores comes near this; a longer value was put there from outside and reads as
// the default.
constexpr DWORD kMaxTextBytes = 64 * 1024;

std::string KeyPath(std::string_view key1, std::string_view key2, std::string_view key3) {
    std::string path = "Software\\";
    path += kBaseKey;
    // Empty names are skipped wherever they stand: ("IPCam", "", "") and ("", "IPCam", "") both
    // give "Software\Corvane\Lanternis\IPCam".
    for (std::string_view sub : {key1, key2, key3}) {
        if (!sub.empty()) {
            path += '\\';
            path += sub;
        }
    }
    return path;
}

// Opens the key with full access, creating it and any missing parents; empty on failure.
UniqueRegKey OpenKey(std::string_view key1, std::string_view key2, std::string_view key3) {
    UniqueRegKey key;
    std::string path = KeyPath(key1, key2, key3);
    if (RegCreateKeyExA(kRootKey, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        key.release();  // the system leaves the out-parameter undefined on failure
    }
    return key;
}

enum class DwordRead { Ok, Missing, WrongType, Failed };

DwordRead ReadDword(std::string_view key1, std::string_view key2, std::string_view key3,
                    std::string_view name, DWORD& out) {
    UniqueRegKey key = OpenKey(key1, key2, key3);
    if (!key) return DwordRead::Failed;
    std::string valueName(name);
    // The buffer holds exactly four bytes, so a longer value fails with ERROR_MORE_DATA and a
    // shorter one is caught by the size check below.
    DWORD type = 0, size = sizeof out;
    LSTATUS rc = RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(&out), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return DwordRead::Missing;
    if (rc == ERROR_MORE_DATA) return DwordRead::WrongType;
    // A key that cannot be opened or read gives Failed, which the callers treat like Missing and
    // read as the default.
    if (rc != ERROR_SUCCESS) return DwordRead::Failed;
    if (type != REG_DWORD || size != sizeof out) return DwordRead::WrongType;
    return DwordRead::Ok;
}

bool WriteValue(std::string_view key1, std::string_view key2, std::string_view key3,
                std::string_view name, DWORD type, const void* data, DWORD size) {
    UniqueRegKey key = OpenKey(key1, key2, key3);
    if (!key) return false;
    std::string valueName(name);
    // The value name is copied into a std::string because the system call needs a NUL-terminated
    // name.
    return RegSetValueExA(key.get(), valueName.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

bool RegReadBool(std::string_view key1, std::string_view key2, std::string_view key3,
                 std::string_view name, bool def) {
    DWORD v = 0;
    switch (ReadDword(key1, key2, key3, name, v)) {
        // Any non-zero DWORD is true: 0xFFFFFFFF reads as true just as 1 does.
        case DwordRead::Ok: return v != 0;
        case DwordRead::WrongType: return false;
        default: return def;
    }
}

void RegWriteBool(std::string_view key1, std::string_view key2, std::string_view key3,
                  std::string_view name, bool value) {
    DWORD v = value ? 1 : 0;
    WriteValue(key1, key2, key3, name, REG_DWORD, &v, sizeof v);
}

std::int32_t RegReadInteger(std::string_view key1, std::string_view key2, std::string_view key3,
                            std::string_view name, std::int32_t def) {
    DWORD v = 0;
    switch (ReadDword(key1, key2, key3, name, v)) {
        // The cast reverses the one in RegWriteInteger: -1 is stored as 0xFFFFFFFF and reads back
        // as -1.
        case DwordRead::Ok: return static_cast<std::int32_t>(v);
        case DwordRead::WrongType: return 1;
        default: return def;
    }
}

void RegWriteInteger(std::string_view key1, std::string_view key2, std::string_view key3,
                     std::string_view name, std::int32_t value) {
    // Negative values are kept as their two's-complement bit pattern.
    DWORD v = static_cast<DWORD>(value);
    WriteValue(key1, key2, key3, name, REG_DWORD, &v, sizeof v);
}

std::string RegReadString(std::string_view key1, std::string_view key2, std::string_view key3,
                          std::string_view name, std::string_view def) {
    UniqueRegKey key = OpenKey(key1, key2, key3);
    if (!key) return std::string(def);
    std::string valueName(name);
    // Type and size are asked first, so a value written from outside (a multi-megabyte binary
    // "Hostname") is never read whole. Another process may rewrite the value between the two
    // calls: then ask again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        if (!IsText(type) || size > kMaxTextBytes) break;
        // A zero-length text value reads as the default, as an empty text does.
        if (size == 0) break;
        // The reported size counts the terminating NUL of a well-formed value.
        std::string text(size, '\0');
        LSTATUS rc = RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(text.data()), &size);
        // The value grew after its size was asked: ask again, and after three such attempts give
        // the default.
        if (rc == ERROR_MORE_DATA) continue;
        // The type is checked again because another process may have replaced the value with one
        // of another type.
        if (rc != ERROR_SUCCESS || !IsText(type)) break;
        text.resize(size);
        // Cuts at the first NUL, which also drops the terminator: "abc\0" of 4 bytes gives "abc",
        // and a value stored without a NUL keeps all its bytes.
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        return text.empty() ? std::string(def) : text;
    }
    return std::string(def);
}

void RegWriteString(std::string_view key1, std::string_view key2, std::string_view key3,
                    std::string_view name, std::string_view value) {
    RegTryWriteString(key1, key2, key3, name, value);
}

bool RegTryWriteString(std::string_view key1, std::string_view key2, std::string_view key3,
                       std::string_view name, std::string_view value) {
    std::string data(value);
    // The size counts the terminating NUL that c_str supplies; a value with an embedded NUL reads
    // back only up to it.
    return WriteValue(key1, key2, key3, name, REG_SZ, data.c_str(), static_cast<DWORD>(data.size() + 1));
}

}  // namespace lnt
