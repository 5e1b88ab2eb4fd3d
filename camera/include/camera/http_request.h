#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "camera/digest_auth.h"

namespace lnt {

struct CameraRequest {
    std::string host;
    int32_t port = 80;  // stored value: the Host line carries all of it, the connect its low 16 bits
    bool authRequired = false;
    std::string username;
    std::string password;
    std::string path;  // without the leading slash; may be empty
};

// How to answer the camera's last Digest challenge.
struct DigestAnswer {
    DigestChallenge challenge;
    uint32_t nonceCount = 1;  // uses of its nonce, this one included
    std::string cnonce;       // the client's random text
};

// The request target of the request line: the path with its leading slash.
inline std::string RequestUri(const CameraRequest& request) { return "/" + request.path; }

// The GET request for the camera's stream, every line ended by CR LF, without the final empty line
// (the client's WriteLn appends that CR LF and sends all of it in one write). With digest, the
// Authorization line answers that challenge instead of carrying Basic credentials; the rest of
// the text stays the same.
std::string BuildCameraRequest(const CameraRequest& request, const DigestAnswer* digest = nullptr);

// Port the TCP connect uses: the low 16 bits of the stored port.
inline uint16_t ConnectPort(int32_t storedPort) { return static_cast<uint16_t>(storedPort & 0xFFFF); }

// Status code of a response's first line: the word after the first blank, if another blank follows
// it, as a decimal integer. 200 and 401 are kept; every other value (or no number) gives 0.
int ParseStatusLine(std::string_view line);

// Request path for a camera model: the lower-cased name is searched for each make in order and the
// first found decides; only Axis is asked for the target size. No match: the root path.
std::string PathForModel(std::string_view model, int targetWidth, int targetHeight);

}  // namespace lnt
