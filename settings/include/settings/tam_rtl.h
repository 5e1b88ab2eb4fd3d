// Credential scrambling of the stored camera user name and password: a byte-wise scrambler
// driven by a running 16-bit key, then a 6-bit text encoding (Base64 alphabet, least
// significant bits first, no fill characters). Portable: plain bytes in, plain bytes out.
//
// The four numbers that drive it are not part of the code: each user gets random ones, kept
// sealed in the registry (settings/credentials.h loads them). Pass them in here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lnt {

// The key update of the scrambler: K := (byte + K) * Multiplier + Addend, modulo 65536.
struct ScrambleParams {
    std::uint16_t Multiplier = 0;
    std::uint16_t Addend = 0;
};

// Bytes in, bytes out; the result has the input's length. Unscramble(Scramble(s, k), k) == s.
std::string ScrambleString(std::string_view text, std::uint16_t key, const ScrambleParams& params);
std::string UnscrambleString(std::string_view scrambled, std::uint16_t key, const ScrambleParams& params);

// 4 characters per 3 bytes, 2 or 3 for a shorter last group.
std::string Encode64(std::string_view bytes);
// 1 to 3 bytes -> 2 to 4 characters (anything longer is cut to its first 3 bytes).
std::string EncodeGroup64(std::string_view group);
// Groups of 4 characters; a last group of one character adds nothing; a character outside the
// alphabet counts as 0.
std::string Decode64(std::string_view text);
// 2 to 4 characters -> 1 to 3 bytes; fewer than 2 characters give nothing.
std::string DecodeGroup64(std::string_view group);

// Encode64(ScrambleString(plain)) and its inverse. No input makes them fail.
std::string EncryptString(std::string_view plain, std::uint16_t key, const ScrambleParams& params);
std::string DecryptString(std::string_view stored, std::uint16_t key, const ScrambleParams& params);

}  // namespace lnt
