/*
 * Implements MD5 and the client side of HTTP Digest authorization. PickDigestChallenge runs
 * ParseChallenges, which uses the Lexer, over every WWW-Authenticate value, then keeps the first
 * Digest challenge it can answer. DigestAuthorization hashes the credentials and request with
 * Md5Hex, using Join to build each hash input, and formats the header value with QuotedString.
 * Nothing is shared between calls: every function works only on its arguments and locals.
 */
#include "camera/digest_auth.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "camera/ascii_text.h"

namespace lnt {

namespace {

// --- MD5, as RFC 1321 describes it ---

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// Every shift in kShift lies between 4 and 23, so 32 - n never reaches 32.
uint32_t Rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

// Reads the 64-byte block as 16 little-endian words, runs 64 steps in four groups of 16, each with
// its own f and word order g, and adds the result into h.
void Md5Block(std::array<uint32_t, 4>& h, const uint8_t* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i / 16) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        // The shift index picks one of four shifts per group, e.g. i = 17 gives 1 * 4 + 1 = 5.
        b += Rotl(a + f + kSine[i] + m[g], kShift[i / 16 * 4 + i % 4]);
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

// --- WWW-Authenticate: challenges of the form  scheme param=value, param="quoted", ... ---

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Parameters stay in arrival order; Param returns the first match by case-insensitive name, or
// nullptr.
struct Challenge {
    std::string scheme;
    std::vector<std::pair<std::string, std::string>> params;
    const std::string* Param(std::string_view name) const {
        for (const auto& [n, v] : params)
            if (EqualsNoCase(n, name)) return &v;
        return nullptr;
    }
};

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}
    void SkipSpace() {
        while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
    }
    void SkipSpaceAndCommas() {
        while (i_ < s_.size() && (IsSpace(s_[i_]) || s_[i_] == ',')) ++i_;
    }
    bool AtEnd() const { return i_ >= s_.size(); }
    char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
    void Next() { ++i_; }
    size_t Pos() const { return i_; }
    void Seek(size_t p) { i_ = p; }
    std::string Token() {
        const size_t start = i_;
        while (i_ < s_.size() && !IsSpace(s_[i_]) && s_[i_] != ',' && s_[i_] != '=' && s_[i_] != '"') ++i_;
        return std::string(s_.substr(start, i_ - start));
    }
    // A backslash takes the next character literally: "a\"b" yields a"b. A missing closing quote
    // runs to the end of the text.
    std::string Quoted() {  // at the opening quote
        std::string out;
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
            out += s_[i_++];
        }
        if (i_ < s_.size()) ++i_;
        return out;
    }
    std::string Value() {
        if (Peek() == '"') return Quoted();
        const size_t start = i_;
        while (i_ < s_.size() && !IsSpace(s_[i_]) && s_[i_] != ',') ++i_;  // a token, or token68 with its '='
        return std::string(s_.substr(start, i_ - start));
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

// A token followed by '=' becomes a parameter of the last challenge; any other token starts a new
// challenge. Example: Basic realm="x", Digest nonce="n" gives Basic{realm=x} and Digest{nonce=n}.
void ParseChallenges(std::string_view header, std::vector<Challenge>& out) {
    Lexer lx(header);
    for (;;) {
        lx.SkipSpaceAndCommas();
        if (lx.AtEnd()) return;
        std::string token = lx.Token();
        // Spaces and commas are already skipped, so an empty token means the lexer stands on '='
        // or '"'.
        if (token.empty()) {  // a stray separator: step over it
            lx.Next();
            continue;
        }
        const size_t after = lx.Pos();
        lx.SkipSpace();
        if (lx.Peek() == '=' && !out.empty()) {
            lx.Next();
            lx.SkipSpace();
            out.back().params.emplace_back(std::move(token), lx.Value());
        } else {
            // Steps back so the spaces after a scheme name are skipped again at the top of the
            // loop.
            lx.Seek(after);
            out.push_back({std::move(token), {}});
        }
    }
}

// Items are split at commas and trimmed of spaces and tabs: "auth-int, auth" holds auth;
// "auth-int" does not.
bool HasListItem(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view one = list.substr(0, comma);
        while (!one.empty() && IsSpace(one.front())) one.remove_prefix(1);
        while (!one.empty() && IsSpace(one.back())) one.remove_suffix(1);
        if (EqualsNoCase(one, item)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string QuotedString(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// ':' goes before each part once the text is non-empty, so Join({"a", "b"}) gives a:b.
std::string Join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) {
        if (!out.empty()) out += ':';
        out += p;
    }
    return out;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
    std::array<uint32_t, 4> h{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t left = bytes.size();
    // Whole 64-byte blocks are hashed in place; only the remainder is copied into tail.
    for (; left >= 64; left -= 64, p += 64) Md5Block(h, p);
    uint8_t tail[128] = {};
    std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // The 0x80 byte and the 8 length bytes need left + 9 <= 64. Example: 55 bytes left fit one
    // block, 56 need two.
    const size_t tailSize = left < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
    Md5Block(h, tail);
    if (tailSize == 128) Md5Block(h, tail + 64);
    std::string hex;
    hex.reserve(32);
    static constexpr char kHex[] = "0123456789abcdef";
    // Each word is written low byte first, two digits per byte: 32 digits.
    for (uint32_t word : h)
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<uint8_t>(word >> (8 * i));
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
    return hex;
}

// Challenges are tried in header order, then in order within each value, and the first that passes
// every check wins.
std::optional<DigestChallenge> PickDigestChallenge(const std::vector<std::string>& wwwAuthenticate) {
    std::vector<Challenge> all;
    for (const std::string& header : wwwAuthenticate) ParseChallenges(header, all);
    for (const Challenge& c : all) {
        if (!EqualsNoCase(c.scheme, "Digest")) continue;
        DigestChallenge d;
        const std::string* nonce = c.Param("nonce");
        if (!nonce || nonce->empty()) continue;
        d.nonce = *nonce;
        if (const std::string* realm = c.Param("realm")) d.realm = *realm;
        if (const std::string* opaque = c.Param("opaque")) {
            d.opaque = *opaque;
            d.hasOpaque = true;
        }
        if (const std::string* algorithm = c.Param("algorithm")) {
            if (EqualsNoCase(*algorithm, "MD5-sess")) {
                d.session = true;
            } else if (!EqualsNoCase(*algorithm, "MD5")) {
                continue;  // SHA-256 and others: perhaps an MD5 challenge follows
            }
            d.algorithm = *algorithm;
        }
        if (const std::string* qop = c.Param("qop")) {
            if (!HasListItem(*qop, "auth")) continue;  // auth-int alone
            d.qopAuth = true;
        }
        // stale counts only when its value is true, in any case.
        if (const std::string* stale = c.Param("stale")) d.stale = EqualsNoCase(*stale, "true");
        return d;
    }
    return std::nullopt;
}

std::string DigestAuthorization(const DigestChallenge& c, std::string_view username, std::string_view password,
                                std::string_view method, std::string_view uri, uint32_t nonceCount,
                                std::string_view cnonce) {
    // Without session HA1 is MD5(user:realm:password); MD5-sess hashes that again with the nonce
    // and cnonce.
    std::string ha1 = Md5Hex(Join({username, c.realm, password}));
    if (c.session) ha1 = Md5Hex(Join({ha1, c.nonce, cnonce}));
    const std::string ha2 = Md5Hex(Join({method, uri}));
    char nc[9];
    // Eight lower-case hex digits: nonceCount 1 gives 00000001.
    std::snprintf(nc, sizeof nc, "%08x", nonceCount);
    const std::string response =
        c.qopAuth ? Md5Hex(Join({ha1, c.nonce, nc, cnonce, "auth", ha2})) : Md5Hex(Join({ha1, c.nonce, ha2}));

    std::string v = "Digest username=" + QuotedString(username) + ", realm=" + QuotedString(c.realm) +
                    ", nonce=" + QuotedString(c.nonce) + ", uri=" + QuotedString(uri);
    // algorithm is echoed unquoted as the camera wrote it, and left out when the challenge named
    // none.
    if (!c.algorithm.empty()) v += ", algorithm=" + c.algorithm;
    v += ", response=\"" + response + "\"";
    if (c.hasOpaque) v += ", opaque=" + QuotedString(c.opaque);
    if (c.qopAuth) {
        v += ", qop=auth, nc=";
        v += nc;
    }
    // Both qop=auth and MD5-sess put cnonce into the hash, so either one requires sending it.
    if (c.qopAuth || c.session) v += ", cnonce=" + QuotedString(cnonce);
    return v;
}

}  // namespace lnt
