#include "camera/jpeg_decoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFixture(const char* name) {
    std::ifstream f(std::string(LNT_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Compresses a picture of w x h pixels given top-down in pixelFormat.
Bytes Compress(const Bytes& pixels, int w, int h, int pixelFormat, int subsamp) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, pixels.data(), w, 0, h, pixelFormat, &out, &size, subsamp, 95, 0);
    Bytes jpeg;
    if (rc == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

void ExpectNear(const uint8_t* bgr, int b, int g, int r) {
    EXPECT_NEAR(bgr[0], b, 6);
    EXPECT_NEAR(bgr[1], g, 6);
    EXPECT_NEAR(bgr[2], r, 6);
}

TEST(JpegDecoder, DecodesUprightIntoBottomUpPaddedBgr) {
    // 18 x 16 (row of 54 bytes, padded to 56): top half red, bottom half blue.
    const int w = 18, h = 16;
    Bytes rgb(static_cast<size_t>(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
            p[0] = y < h / 2 ? 255 : 0;
            p[2] = y < h / 2 ? 0 : 255;
        }
    const Bytes jpeg = Compress(rgb, w, h, TJPF_RGB, TJSAMP_444);
    lnt::Bitmap24 bmp;
    ASSERT_TRUE(lnt::LoadJpegToBitmap(bmp, jpeg.data(), jpeg.size()));
    EXPECT_EQ(bmp.width, w);
    EXPECT_EQ(bmp.height, h);
    EXPECT_EQ(bmp.Stride(), 56u);
    ExpectNear(bmp.TopRow(0), 0, 0, 255);       // top row red
    ExpectNear(bmp.bits.data(), 255, 0, 0);     // first row in memory: bottom, blue
    ExpectNear(bmp.TopRow(h - 1) + 17 * 3, 255, 0, 0);
}

TEST(JpegDecoder, GreyBecomesBgr) {
    const int w = 8, h = 8;
    const Bytes grey(static_cast<size_t>(w * h), 200);
    const Bytes jpeg = Compress(grey, w, h, TJPF_GRAY, TJSAMP_GRAY);
    lnt::Bitmap24 bmp;
    ASSERT_TRUE(lnt::LoadJpegToBitmap(bmp, jpeg.data(), jpeg.size()));
    ASSERT_EQ(bmp.ImageSize(), 8u * 24u);
    ExpectNear(bmp.TopRow(3) + 9, 200, 200, 200);
}

TEST(JpegDecoder, RefusalsLeaveTheBitmapUntouched) {
    const Bytes cmykPixels(8 * 8 * 4, 100);
    const Bytes cmyk = Compress(cmykPixels, 8, 8, TJPF_CMYK, TJSAMP_444);
    ASSERT_FALSE(cmyk.empty());
    Bytes huge = ReadFixture("red_16x8.jpg");  // SOF0 height and width patched to 65000 x 65000
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFD; huge[i + 6] = 0xE8; huge[i + 7] = 0xFD; huge[i + 8] = 0xE8;
            break;
        }
    const struct {
        const char* name;
        Bytes jpeg;
    } cases[] = {
        {"four channels", cmyk},
        {"marker pair only", {0xFF, 0xD8, 0xFF, 0xD9}},
        {"garbage", {1, 2, 3, 4, 5}},
        {"claims 65000 x 65000", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lnt::Bitmap24 bmp;
        bmp.Resize(2, 2);
        bmp.bits[0] = 42;
        EXPECT_FALSE(lnt::LoadJpegToBitmap(bmp, c.jpeg.data(), c.jpeg.size()));
        EXPECT_EQ(bmp.width, 2);
        EXPECT_EQ(bmp.height, 2);
        EXPECT_EQ(bmp.bits[0], 42);
    }
}

TEST(JpegDecoder, TruncatedPictureIsAWarningAndStillCounts) {
    Bytes jpeg = ReadFixture("testsrc_320x240.jpg");
    ASSERT_GT(jpeg.size(), 4000u);
    jpeg.resize(jpeg.size() * 3 / 4);  // scan data cut short: libjpeg pads with grey and warns
    lnt::JpegDecoder decoder;
    lnt::Bitmap24 bmp;
    EXPECT_TRUE(decoder.Load(bmp, jpeg.data(), jpeg.size()));
    EXPECT_EQ(bmp.width, 320);
    // ... and the decoder stays usable for the next picture.
    const Bytes whole = ReadFixture("red_16x8.jpg");
    ASSERT_TRUE(decoder.Load(bmp, whole.data(), whole.size()));
    EXPECT_EQ(bmp.width, 16);
    ExpectNear(bmp.TopRow(4) + 3 * 5, 0, 0, 254);
}

}  // namespace
