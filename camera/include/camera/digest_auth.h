#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lnt {

// MD5 (RFC 1321) of bytes, as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);

// A Digest challenge of a 401 response that we can answer: MD5 or MD5-sess, with quality of
// protection "auth" or none (RFC 7616, RFC 2617).
struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::string opaque;
    std::string algorithm;  // as the camera wrote it; empty when it named none (MD5 then)
    bool hasOpaque = false;
    bool session = false;   // MD5-sess
    bool qopAuth = false;   // answer with qop=auth, a nonce count and a client nonce
    bool stale = false;     // the camera refused only the nonce, not the credentials
};

// The Digest challenge to answer among the values of a response's WWW-Authenticate headers (each
// may hold several challenges). None when no Digest challenge is there or none that we can answer
// (SHA-256 alone, qop auth-int alone, no nonce): the Basic header stays then.
std::optional<DigestChallenge> PickDigestChallenge(const std::vector<std::string>& wwwAuthenticate);

// The value of the Authorization header that answers challenge for a request of method and uri
// (the request target as sent). nonceCount counts this nonce's uses, from 1; cnonce is the
// client's own random text.
std::string DigestAuthorization(const DigestChallenge& challenge, std::string_view username,
                                std::string_view password, std::string_view method, std::string_view uri,
                                uint32_t nonceCount, std::string_view cnonce);

}  // namespace lnt
