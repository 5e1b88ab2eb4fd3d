/*
 * Keeps the four numbers that scramble the stored camera user name and password. They are drawn at
 * random, sealed with the system's per-user data protection plus a fixed entropy text, and stored
 * as one binary value under the settings key. LoadCredentialKeys reads that blob on every call but
 * unseals it only when it differs from the last blob seen; a process-wide cache holds that blob
 * and its result. Reading a credential decrypts the camera subkey's text with the loaded numbers.
 * Writing first loads the numbers, or creates and stores new ones when none load, so no text is
 * written before its numbers are kept.
 */
#include "settings/credentials.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "common/unique_handle.h"
#include "settings/credentials_seam.h"
#include "settings/tam_registry.h"

namespace lnt {

// Default to the system's data protection calls; whatever these pointers are set to is what every
// sealing and unsealing below goes through.
ProtectDataFn g_ProtectData = CryptProtectData;
UnprotectDataFn g_UnprotectData = CryptUnprotectData;

namespace {

constexpr char kSettingsKey[] = "Software\\Corvane\\Lanternis";
// Binds the sealed blob to its purpose: another program's blob of the same user does not unseal here.
constexpr char kEntropy[] = "Lanternis credential scrambler";
constexpr DWORD kPlainSize = 8;  // four 16-bit numbers, little-endian

DATA_BLOB EntropyBlob() {
    DATA_BLOB b;
    // The terminating NUL is left out of the entropy, so only the visible text binds the blob.
    b.cbData = sizeof kEntropy - 1;
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
    return b;
}

std::uint16_t Le16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Bytes 0-1 give the user name key, 2-3 the password key, 4-5 the multiplier and 6-7 the addend,
// each low byte first.
CredentialKeys KeysFrom(const BYTE* p) {
    CredentialKeys keys;
    keys.UsernameKey = Le16(p);
    keys.PasswordKey = Le16(p + 2);
    keys.Params.Multiplier = Le16(p + 4);
    keys.Params.Addend = Le16(p + 6);
    return keys;
}

using Blob = std::vector<BYTE>;

// The last sealed blob seen and what unsealing it gave.
struct UnsealedCache {
    bool filled = false;
    Blob sealed;
    std::optional<CredentialKeys> keys;
};

UnsealedCache& Cache() {
    static UnsealedCache cache;
    return cache;
}

std::optional<Blob> ReadSealed() {
    UniqueRegKey key;
    // Opened for reading only, so a missing settings key is not created here; the handle is
    // released on failure because the out-parameter is then undefined.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        key.release();
        return std::nullopt;
    }
    DWORD type = 0, size = 0;
    // Asking for the size first rejects a missing, non-binary, empty or oversized value before
    // anything is allocated.
    if (RegQueryValueExA(key.get(), kCredentialKeysValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size == 0 || size > 64 * 1024) {
        return std::nullopt;
    }
    Blob blob(size);
    if (RegQueryValueExA(key.get(), kCredentialKeysValue, nullptr, &type, blob.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second read may report fewer bytes than the first.
    blob.resize(size);
    return blob;
}

std::optional<CredentialKeys> Unseal(Blob& sealed) {
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), sealed.data()};
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out{};
    if (!g_UnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    // Takes ownership of the buffer the system allocated, and frees it when the function returns,
    // after it has been zeroed.
    UniqueLocalMem owner(out.pbData);
    std::optional<CredentialKeys> keys;
    // A blob that unseals to any other length than eight bytes gives no numbers.
    if (out.cbData == kPlainSize) keys = KeysFrom(out.pbData);
    SecureZeroMemory(out.pbData, out.cbData);
    return keys;
}

// Draws new numbers, seals and stores them. Nothing when the random source, the sealing or the
// registry fails: credentials are never stored under numbers that are not kept.
std::optional<CredentialKeys> CreateKeys() {
    BYTE plain[kPlainSize];
    CredentialKeys keys;
    do {
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, plain, sizeof plain, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return std::nullopt;
        }
        // An even multiplier loses key bits with every byte; an odd one keeps the update a bijection.
        plain[4] |= 1;
        keys = KeysFrom(plain);
    } while (keys.UsernameKey == keys.PasswordKey);

    DATA_BLOB in{kPlainSize, plain};
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out{};
    BOOL sealed = g_ProtectData(&in, L"Lanternis", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    // The plain numbers are wiped whether or not sealing worked.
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
    // The cache is filled only once the blob is stored, so the next LoadCredentialKeys finds the
    // same blob and skips unsealing it.
    UnsealedCache& cache = Cache();
    cache.filled = true;
    cache.sealed.assign(out.pbData, out.pbData + out.cbData);
    cache.keys = keys;
    return keys;
}

const char* ValueName(Credential which) {
    // Any value other than Username selects the password.
    return which == Credential::Username ? kUsernameValue : kPasswordValue;
}

// An empty result means nothing is stored, since RegReadString gives the empty default for an
// empty or missing value.
std::string Stored(Credential which) { return RegReadString(kRegCameraKey, "", "", ValueName(which), ""); }

}  // namespace

std::optional<CredentialKeys> LoadCredentialKeys() {
    auto sealed = ReadSealed();
    if (!sealed) return std::nullopt;
    UnsealedCache& cache = Cache();
    // A blob that failed to unseal is cached too, so it is not unsealed again until the stored
    // blob changes.
    if (!cache.filled || cache.sealed != *sealed) {
        cache.keys = Unseal(*sealed);
        cache.sealed = std::move(*sealed);
        cache.filled = true;
    }
    return cache.keys;
}

std::optional<std::string> TryReadCredential(Credential which) {
    std::string stored = Stored(which);
    // Nothing stored reads as an empty text even when no numbers load; nullopt means a stored text
    // whose numbers cannot be loaded.
    if (stored.empty()) return std::string();
    auto keys = LoadCredentialKeys();
    if (!keys) return std::nullopt;
    return DecryptString(stored, keys->KeyFor(which), keys->Params);
}

std::string ReadCredential(Credential which) { return TryReadCredential(which).value_or(std::string()); }

bool WriteCredentials(std::optional<std::string_view> username, std::optional<std::string_view> password) {
    std::optional<std::string_view> text[2] = {username, password};
    const Credential fields[2] = {Credential::Username, Credential::Password};

    std::optional<CredentialKeys> keys;
    // Empty texts clear a value without needing any numbers, so keys are loaded or created only
    // when some text is non-empty; text[i] non-empty later thus implies keys is set.
    if ((text[0] && !text[0]->empty()) || (text[1] && !text[1]->empty())) {
        keys = LoadCredentialKeys();
        if (!keys) {
            keys = CreateKeys();
            if (!keys) return false;
            // Whatever is kept was made under other numbers (or none) and can no longer be read.
            for (auto& t : text) {
                // Example: WriteCredentials("bob", nullopt) with no usable blob creates new
                // numbers and also writes an empty password, clearing the old one.
                if (!t) t = std::string_view();
            }
        }
    }
    bool written = true;
    // Both fields are attempted even when the first write fails; the result is false if any write
    // failed.
    for (int i = 0; i < 2; ++i) {
        if (!text[i]) continue;
        std::string stored = text[i]->empty() ? std::string()
                                              : EncryptString(*text[i], keys->KeyFor(fields[i]), keys->Params);
        if (!RegTryWriteString(kRegCameraKey, "", "", ValueName(fields[i]), stored)) written = false;
    }
    return written;
}

bool WriteCredential(Credential which, std::string_view plain) {
    // The other field is passed as nullopt, so it is kept unless new numbers have to be created.
    return which == Credential::Username ? WriteCredentials(plain, std::nullopt)
                                         : WriteCredentials(std::nullopt, plain);
}

}  // namespace lnt
