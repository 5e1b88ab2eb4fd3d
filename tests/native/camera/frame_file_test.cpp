/*
 * Checks the 54-byte header that FrameFileHeader writes in front of a frame: "BM", the file size,
 * data at offset 54, a 40-byte info header with a positive height (rows stored bottom-up), 24 bits
 * per pixel and no compression. Le32 and Le16 read little-endian fields from it.
 */
#include "camera/frame_file.h"

#include <gtest/gtest.h>

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(FrameFileHeader, BothTargetSizes) {
    const struct {
        int w, h;
        uint32_t fileSize, imageSize;
    } cases[] = {{320, 240, 230454, 230400}, {640, 480, 921654, 921600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        lnt::Bitmap24 b;
        b.Resize(c.w, c.h);
        ASSERT_EQ(b.ImageSize(), c.imageSize);
        const auto h = lnt::FrameFileHeader(b);
        EXPECT_EQ(h[0], 'B');
        EXPECT_EQ(h[1], 'M');
        EXPECT_EQ(Le32(&h[2]), c.fileSize);      // bfSize
        EXPECT_EQ(Le32(&h[6]), 0u);              // both reserved words
        EXPECT_EQ(Le32(&h[10]), 54u);            // bfOffBits
        EXPECT_EQ(Le32(&h[14]), 40u);            // biSize
        EXPECT_EQ(Le32(&h[18]), uint32_t(c.w));  // biWidth
        EXPECT_EQ(Le32(&h[22]), uint32_t(c.h));  // biHeight, positive: bottom-up
        EXPECT_EQ(Le16(&h[26]), 1);              // biPlanes
        EXPECT_EQ(Le16(&h[28]), 24);             // biBitCount
        EXPECT_EQ(Le32(&h[30]), 0u);             // BI_RGB
        EXPECT_EQ(Le32(&h[34]), c.imageSize);    // biSizeImage
        for (int i = 38; i < 54; ++i) EXPECT_EQ(h[static_cast<size_t>(i)], 0) << "byte " << i;
    }
}

TEST(FrameFileHeader, OddWidthCountsPaddedRows) {
    lnt::Bitmap24 b;
    b.Resize(3, 2);  // rows of 9 bytes padded to 12
    const auto h = lnt::FrameFileHeader(b);
    // biSizeImage is two rows of 12 bytes, 24, and bfSize is 24 + 54 = 78.
    EXPECT_EQ(Le32(&h[34]), 24u);
    EXPECT_EQ(Le32(&h[2]), 78u);
}

}  // namespace
