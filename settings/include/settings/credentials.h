// The camera's user name and password as lnt stores them: scrambled and encoded
// (settings/tam_rtl.h) in the values "Username" and "Password" under the IPCam subkey.
//
// The scrambler's four numbers (one start key per field, the multiplier and the addend) are
// drawn per user from the system's cryptographic random source the first time a credential
// is written, and kept sealed with the data-protection API (user scope) in the value
// "CredentialKeys" under the settings key. A sealed blob is unsealed once per process: the
// outcome, failure included, is kept with the blob it came from, since the camera reads the
// credentials for every connection attempt and each unsealing is a call into the system's
// security service. Another blob stored meanwhile (by another process) is unsealed anew.
//
// When they cannot be unsealed (missing, damaged, another user's, a reset Windows password),
// a stored field cannot be read: it is kept as it is until new text replaces it, never
// overwritten by the empty text it reads as.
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
// The same, but nothing when a stored field cannot be read (as opposed to being empty).
std::optional<std::string> TryReadCredential(Credential which);

// Stores both fields at once; a field given as nothing keeps what is stored. New numbers are
// drawn when text has to be scrambled and the stored ones cannot be unsealed; a kept field
// made under the old numbers is emptied then, since it could never be read again. Returns
// false, and has changed nothing, when new numbers cannot be drawn, sealed or stored; false
// also when the system refuses to write a field.
bool WriteCredentials(std::optional<std::string_view> username, std::optional<std::string_view> password);
// One field, the other kept: WriteCredentials with nothing for the other.
bool WriteCredential(Credential which, std::string_view plain);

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
