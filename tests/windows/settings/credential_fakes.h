// What tests of the stored credentials share: the three stored values as a whole, a sealed
// blob that no longer unseals, and stand-ins for the data-protection calls.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <optional>
#include <string>

#include "registry_sandbox.h"
#include "settings/credentials.h"
#include "settings/credentials_seam.h"

namespace lnt::test {

// The sealed numbers and both fields, raw, for comparing before and after.
struct StoredCredentials {
    std::optional<RawValue> sealed, username, password;

    static StoredCredentials Now() {
        return {GetRaw(kSettingsPath, kCredentialKeysValue), GetRaw(kCameraPath, kUsernameValue),
                GetRaw(kCameraPath, kPasswordValue)};
    }
    static bool Same(const std::optional<RawValue>& a, const std::optional<RawValue>& b) {
        return a.has_value() == b.has_value() && (!a || (a->type == b->type && a->data == b->data));
    }
    bool operator==(const StoredCredentials& o) const {
        return Same(sealed, o.sealed) && Same(username, o.username) && Same(password, o.password);
    }
};

// What a reset Windows password or a restored profile leaves: a sealed blob that does not unseal.
inline void MakeStoredCredentialsUnreadable() {
    const std::string damaged(64, '\x5a');
    SetRaw(kSettingsPath, kCredentialKeysValue, REG_BINARY, damaged.data(), static_cast<DWORD>(damaged.size()));
}

// While it lives: counts the unsealings, and refuses sealing when told to.
struct DataProtectionSpy {
    static inline int unseals = 0;
    static inline bool refuseSeal = false;

    static BOOL WINAPI Unprotect(DATA_BLOB* in, LPWSTR* d, DATA_BLOB* e, PVOID r, CRYPTPROTECT_PROMPTSTRUCT* p,
                                 DWORD f, DATA_BLOB* out) {
        ++unseals;
        return CryptUnprotectData(in, d, e, r, p, f, out);
    }
    static BOOL WINAPI Protect(DATA_BLOB* in, LPCWSTR d, DATA_BLOB* e, PVOID r, CRYPTPROTECT_PROMPTSTRUCT* p,
                               DWORD f, DATA_BLOB* out) {
        if (refuseSeal) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return CryptProtectData(in, d, e, r, p, f, out);
    }

    DataProtectionSpy() {
        unseals = 0;
        refuseSeal = false;
        g_ProtectData = Protect;
        g_UnprotectData = Unprotect;
    }
    ~DataProtectionSpy() {
        g_ProtectData = CryptProtectData;
        g_UnprotectData = CryptUnprotectData;
    }
    DataProtectionSpy(const DataProtectionSpy&) = delete;
    DataProtectionSpy& operator=(const DataProtectionSpy&) = delete;
};

}  // namespace lnt::test
