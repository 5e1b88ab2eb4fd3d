#include "settings/credentials.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "common/unique_handle.h"
#include "settings/tam_registry.h"

namespace lnt {
namespace {

constexpr char kSettingsKey[] = "Software\\Corvane\\Lanternis";
// Binds the sealed blob to its purpose: another program's blob of the same user does not unseal here.
constexpr char kEntropy[] = "Lanternis credential scrambler";
constexpr DWORD kPlainSize = 8;  // four 16-bit numbers, little-endian

DATA_BLOB EntropyBlob() {
    DATA_BLOB b;
    b.cbData = sizeof kEntropy - 1;
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
    return b;
}

std::uint16_t Le16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::optional<std::vector<BYTE>> ReadSealed() {
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        key.release();
        return std::nullopt;
    }
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key.get(), kCredentialKeysValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size == 0 || size > 64 * 1024) {
        return std::nullopt;
    }
    std::vector<BYTE> blob(size);
    if (RegQueryValueExA(key.get(), kCredentialKeysValue, nullptr, &type, blob.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    blob.resize(size);
    return blob;
}

// Draws new numbers, seals and stores them. Nothing when the random source or the sealing
// fails: credentials are never stored under numbers that are not kept.
std::optional<CredentialKeys> CreateKeys() {
    BYTE plain[kPlainSize];
    CredentialKeys keys;
    do {
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, plain, sizeof plain, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return std::nullopt;
        }
        keys.UsernameKey = Le16(plain);
        keys.PasswordKey = Le16(plain + 2);
        // An even multiplier loses key bits with every byte; an odd one keeps the update a bijection.
        plain[4] |= 1;
        keys.Params.Multiplier = Le16(plain + 4);
        keys.Params.Addend = Le16(plain + 6);
    } while (keys.UsernameKey == keys.PasswordKey);

    DATA_BLOB in{kPlainSize, plain};
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out{};
    BOOL sealed = CryptProtectData(&in, L"Lanternis", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    SecureZeroMemory(plain, sizeof plain);
    if (!sealed) return std::nullopt;
    UniqueLocalMem owner(out.pbData);

    UniqueRegKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        key.release();
        return std::nullopt;
    }
    if (RegSetValueExA(key.get(), kCredentialKeysValue, 0, REG_BINARY, out.pbData, out.cbData) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return keys;
}

const char* ValueName(Credential which) {
    return which == Credential::Username ? kUsernameValue : kPasswordValue;
}

}  // namespace

std::optional<CredentialKeys> LoadCredentialKeys() {
    auto blob = ReadSealed();
    if (!blob) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob->size()), blob->data()};
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    UniqueLocalMem owner(out.pbData);
    if (out.cbData != kPlainSize) {
        SecureZeroMemory(out.pbData, out.cbData);
        return std::nullopt;
    }
    const BYTE* p = out.pbData;
    CredentialKeys keys;
    keys.UsernameKey = Le16(p);
    keys.PasswordKey = Le16(p + 2);
    keys.Params.Multiplier = Le16(p + 4);
    keys.Params.Addend = Le16(p + 6);
    SecureZeroMemory(out.pbData, out.cbData);
    return keys;
}

std::string ReadCredential(Credential which) {
    std::string stored = RegReadString(kRegCameraKey, "", "", ValueName(which), "");
    if (stored.empty()) return {};
    auto keys = LoadCredentialKeys();
    if (!keys) return {};
    return DecryptString(stored, keys->KeyFor(which), keys->Params);
}

void WriteCredential(Credential which, std::string_view plain) {
    if (plain.empty()) {
        RegWriteString(kRegCameraKey, "", "", ValueName(which), "");
        return;
    }
    auto keys = LoadCredentialKeys();
    if (!keys) {
        keys = CreateKeys();
        // Whatever was stored was made under other numbers (or none) and can no longer be read.
        RegWriteString(kRegCameraKey, "", "", kUsernameValue, "");
        RegWriteString(kRegCameraKey, "", "", kPasswordValue, "");
        if (!keys) return;
    }
    RegWriteString(kRegCameraKey, "", "", ValueName(which), EncryptString(plain, keys->KeyFor(which), keys->Params));
}

}  // namespace lnt
