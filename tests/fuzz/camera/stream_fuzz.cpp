// Arbitrary body bytes in arbitrary pieces through body decoding -> scanner -> decoder -> scaler,
// as a reader runs them, then a good picture, which must come out. The first byte chooses the
// piece sizes and the cap (small, so dropping is exercised); its bit 1 puts a chunked header first.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "camera/frame_scanner.h"
#include "camera/jpeg_decoder.h"
#include "camera/response_body.h"
#include "camera/scaler.h"
#include "good_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned pieceSeed = data[0];
    ++data;
    --size;
    lnt::JpegDecoder decoder(uint64_t{1} << 20);
    lnt::Bitmap24 bitmap, scratch;
    int decoded = 0;
    bool checking = false;  // the good picture at the end needs no scaling
    lnt::FrameScanner scanner(
        [&](const uint8_t* p, size_t n) {
            if (!decoder.Load(bitmap, p, n)) return;
            ++decoded;
            if (!checking) lnt::ScaleBitmap(bitmap, 320, 240, scratch);
        },
        pieceSeed & 1 ? 4096 : lnt::FrameScanner::kMaxPicture);
    lnt::ResponseBody body([&](const uint8_t* p, size_t n) {
        if (scanner.ParseData(p, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) __builtin_trap();
    });
    static const char kChunked[] = "Transfer-Encoding: chunked\r\n\r\n";
    try {
        if (pieceSeed & 2) body.Feed(reinterpret_cast<const uint8_t*>(kChunked), sizeof kChunked - 1);
        size_t piece = 1 + pieceSeed % 101;  // at most 100 bytes a call, like the network read
        for (size_t off = 0; off < size; off += piece) {
            const size_t n = size - off < piece ? size - off : piece;
            body.Feed(data + off, n);
            piece = 1 + (piece * 7 + pieceSeed) % 100;
            if (scanner.CollectedBytes() > lnt::FrameScanner::kMaxPicture) __builtin_trap();
        }
    } catch (const std::runtime_error&) {
        return 0;  // broken chunk framing ends the connection
    }
    // A new picture after whatever came: an end marker closes a picture left open, then the good
    // picture must decode.
    const uint8_t end[] = {0xFF, 0xD9};
    scanner.ParseData(end, 2);
    const auto& good = GoodPicture();
    decoded = 0;
    checking = true;
    scanner.ParseData(good.data(), static_cast<int32_t>(good.size()));
    if (decoded != 1) __builtin_trap();
    return 0;
}
