/*
 * Builds the fixed-size header of a 24-bit BMP file for a bitmap, into an array that starts
 * zeroed. Every multi-byte field is written little-endian through Put16 and Put32. The pixel data
 * must follow the header directly, because the data offset is set to the header size.
 */
#include "camera/frame_file.h"

namespace lnt {

namespace {
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Little-endian: Put32(p, 0x12345678) stores 78 56 34 12, and Put16 drops any bits above the low
// 16.
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
}  // namespace

std::array<uint8_t, kFrameHeaderSize> FrameFileHeader(const Bitmap24& bitmap) {
    std::array<uint8_t, kFrameHeaderSize> h{};
    const auto image = static_cast<uint32_t>(bitmap.ImageSize());
    uint8_t* p = h.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<uint32_t>(kFrameHeaderSize) + image);  // bfSize
    Put32(p + 10, kFrameHeaderSize);                                 // bfOffBits
    Put32(p + 14, 40);                                               // biSize
    Put32(p + 18, static_cast<uint32_t>(bitmap.width));
    Put32(p + 22, static_cast<uint32_t>(bitmap.height));  // positive: bottom-up rows
    Put16(p + 26, 1);                                     // biPlanes
    Put16(p + 28, 24);                                    // biBitCount
    Put32(p + 34, image);                                 // biSizeImage; the rest stays 0
    return h;
}

}  // namespace lnt
