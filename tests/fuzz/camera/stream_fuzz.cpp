// Arbitrary body bytes in arbitrary pieces through scanner -> decoder -> scaler, as a reader
// runs them. The first byte chooses the piece sizes; the cap is small so dropping is exercised.
#include <cstddef>
#include <cstdint>

#include "camera/frame_scanner.h"
#include "camera/jpeg_decoder.h"
#include "camera/scaler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned pieceSeed = data[0];
    ++data;
    --size;
    lnt::JpegDecoder decoder(uint64_t{1} << 20);
    lnt::Bitmap24 bitmap, scratch;
    lnt::FrameScanner scanner(
        [&](const uint8_t* p, size_t n) {
            if (decoder.Load(bitmap, p, n)) lnt::ScaleBitmap(bitmap, 320, 240, scratch);
        },
        pieceSeed & 1 ? 4096 : lnt::FrameScanner::kMaxPicture);
    size_t piece = 1 + pieceSeed % 101;  // at most 100 bytes a call, like the network read
    for (size_t off = 0; off < size; off += piece) {
        const size_t n = size - off < piece ? size - off : piece;
        if (scanner.ParseData(data + off, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) __builtin_trap();
        piece = 1 + (piece * 7 + pieceSeed) % 100;
        if (scanner.CollectedBytes() > lnt::FrameScanner::kMaxPicture) __builtin_trap();
    }
    return 0;
}
