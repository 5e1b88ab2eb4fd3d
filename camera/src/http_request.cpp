/*
 * Builds the GET request sent to a camera, reads the status code from the first line of its reply,
 * and picks a stream path from the camera's model name. The request asks for Connection: close.
 * Authorization is sent only when the request requires it and the username or password is
 * non-empty: Digest when a challenge answer is passed, otherwise Basic.
 */
#include "camera/http_request.h"

#include <cctype>
#include <charconv>

#include "camera/base64.h"

namespace lnt {

std::string BuildCameraRequest(const CameraRequest& r, const DigestAnswer* digest) {
    std::string text;
    text.reserve(256 + r.host.size() + r.path.size());
    text += "GET " + RequestUri(r) + " HTTP/1.1\r\n";
    text += "Accept-Encoding: identity\r\n";
    text += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n";
    text += "Host: " + r.host + ":" + std::to_string(r.port) + "\r\n";
    text += "Connection: close\r\n";
    if (r.authRequired && (!r.username.empty() || !r.password.empty())) {
        text += "Authorization: ";
        text += digest ? DigestAuthorization(digest->challenge, r.username, r.password, "GET", RequestUri(r),
                                             digest->nonceCount, digest->cnonce)
                       : "Basic " + Base64Encode(r.username + ":" + r.password);
        text += "\r\n";
    }
    return text;
}

// Takes the token between the first and second spaces; a line with no space at all yields 0. Only
// 200 and 401 get through: "HTTP/1.1 404 Not Found" gives 0, and "HTTP/1.0 +200 OK" gives 200.
int ParseStatusLine(std::string_view line) {
    const size_t first = line.find(' ');
    std::string_view rest = first == std::string_view::npos ? line : line.substr(first + 1);
    const size_t second = rest.find(' ');
    if (second == std::string_view::npos) return 0;
    std::string_view code = rest.substr(0, second);
    // from_chars rejects a leading plus, so it is stripped here first.
    if (!code.empty() && code.front() == '+') code.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (code.empty() || ec != std::errc{} || end != code.data() + code.size()) return 0;
    return value == 200 || value == 401 ? value : 0;
}

namespace {
struct Make {
    const char* text;  // searched in the lower-cased model name
    const char* path;  // empty: Axis, which follows the target size
};
constexpr Make kMakes[] = {
    {"axis", ""},
    {"sony", "image?speed=10"},
    {"mobotix", "control/faststream.jpg?stream=full&fps=16"},
    {"panasonic b", "nphMotionJpeg?Resolution=320x240&Quality=Clarity"},
    {"panasonic w", "cgi-bin/camera?framrerate=15&resolution=320"},
};
}  // namespace

std::string PathForModel(std::string_view model, int targetWidth, int targetHeight) {
    std::string lower(model);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Matching is by substring in table order, so the first entry whose text occurs in the name
    // wins. A name matching none gives an empty path.
    for (const Make& m : kMakes) {
        if (lower.find(m.text) == std::string::npos) continue;
        if (*m.path) return m.path;
        // For example, a 640 x 480 target gives "...resolution=640x480&compression=5".
        return "axis-cgi/mjpg/video.cgi?resolution=" + std::to_string(targetWidth) + "x" +
               std::to_string(targetHeight) + "&compression=5";
    }
    return {};
}

}  // namespace lnt
