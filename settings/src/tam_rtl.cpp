/*
 * Turns stored credentials into text and back in two stages. ScrambleString XORs each byte with
 * the high byte of a running 16-bit key, and the key then advances by the scrambled byte. Encode64
 * packs each 3-byte group into four 6-bit alphabet characters, lowest bits first. Decode64 and
 * UnscrambleString undo these steps in reverse order.
 */
#include "settings/tam_rtl.h"

#include <array>

namespace lnt {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte that is not an alphabet character decodes as 0, like "A".
constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    // The table's other entries stay zero from its value-initialisation.
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = MakeDecodeTable();

// Both directions feed the scrambled byte, so the unscrambler rebuilds the same key sequence from
// the text it is given.
std::uint16_t NextKey(std::uint8_t fed, std::uint16_t key, const ScrambleParams& p) {
    return static_cast<std::uint16_t>((fed + key) * p.Multiplier + p.Addend);
}

}  // namespace

std::string ScrambleString(std::string_view text, std::uint16_t key, const ScrambleParams& params) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Example: key 0x1234, multiplier 3, addend 5 and 'A' (0x41) give 0x41 ^ 0x12 = 0x53, then
        // key (0x53 + 0x1234) * 3 + 5 = 0x379A.
        auto r = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ (key >> 8));
        out[i] = static_cast<char>(r);
        key = NextKey(r, key, params);
    }
    return out;
}

std::string UnscrambleString(std::string_view scrambled, std::uint16_t key, const ScrambleParams& params) {
    std::string out(scrambled.size(), '\0');
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        auto c = static_cast<std::uint8_t>(scrambled[i]);
        out[i] = static_cast<char>(c ^ (key >> 8));
        key = NextKey(c, key, params);
    }
    return out;
}

std::string EncodeGroup64(std::string_view group) {
    std::size_t n = group.size() < 3 ? group.size() : 3;
    if (n == 0) return {};
    std::uint32_t v = 0;
    // Bytes are packed low byte first: group[0] fills bits 0-7.
    for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(group[i])} << (8 * i);
    std::string out;
    // n bytes yield n + 1 characters, the last holding the leftover high bits: the single byte
    // 0x41 (65) gives 65 & 63 = 1 and 65 >> 6 = 1, so "BB".
    for (std::size_t k = 0; k <= n; ++k) out += kAlphabet[(v >> (6 * k)) & 63];
    return out;
}

std::string Encode64(std::string_view bytes) {
    std::string out;
    // Rounds the length up to whole groups; a short last group uses fewer characters, so this is
    // an upper bound.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) out += EncodeGroup64(bytes.substr(i, 3));
    return out;
}

std::string DecodeGroup64(std::string_view group) {
    std::size_t m = group.size() < 4 ? group.size() : 4;
    if (m < 2) return {};
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < m; ++i) v |= std::uint32_t{kDecode[static_cast<std::uint8_t>(group[i])]} << (6 * i);
    std::string out;
    // m characters give m - 1 bytes; the bits above them are dropped, so "BB" packs to 65 and
    // gives the single byte 0x41.
    for (std::size_t i = 0; i + 1 < m; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string Decode64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < text.size(); i += 4) out += DecodeGroup64(text.substr(i, 4));
    return out;
}

std::string EncryptString(std::string_view plain, std::uint16_t key, const ScrambleParams& params) {
    return Encode64(ScrambleString(plain, key, params));
}

std::string DecryptString(std::string_view stored, std::uint16_t key, const ScrambleParams& params) {
    return UnscrambleString(Decode64(stored), key, params);
}

}  // namespace lnt
