// The camera's user name and password as lnt stores them: scrambled and encoded
// (settings/tam_rtl.h) in the values "Username" and "Password" under the IPCam subkey.
//
// The scrambler's four numbers (one start key per field, the multiplier and the addend) are
// drawn per user from the system's cryptographic random source the first time a credential
// is written, and kept sealed with the data-protection API (user scope) in the value
// "CredentialKeys" under the settings key. When they cannot be unsealed (missing, damaged, or
// another user's), both fields read as empty rather than as garbage, and the next write
// draws new numbers and empties the other field, which could no longer be read either.
//
// Thread: the GUI thread (settings dialog, camera restart).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/tam_rtl.h"

namespace lnt {

enum class Credential { Username, Password };

// The plain text of a stored field; empty when nothing is stored or it cannot be read.
std::string ReadCredential(Credential which);
// Stores EncryptString(plain) in the field; an empty plain text is stored as an empty text.
void WriteCredential(Credential which, std::string_view plain);

// The sealed numbers themselves, for code that needs EncryptString/DecryptString directly.
struct CredentialKeys {
    std::uint16_t UsernameKey = 0;
    std::uint16_t PasswordKey = 0;
    ScrambleParams Params;

    std::uint16_t KeyFor(Credential which) const {
        return which == Credential::Username ? UsernameKey : PasswordKey;
    }
};

// The stored numbers, or nothing when they are missing or cannot be unsealed.
std::optional<CredentialKeys> LoadCredentialKeys();

// Names in the registry, for tests and for tools that clear the settings.
inline constexpr char kCredentialKeysValue[] = "CredentialKeys";
inline constexpr char kUsernameValue[] = "Username";
inline constexpr char kPasswordValue[] = "Password";

}  // namespace lnt
