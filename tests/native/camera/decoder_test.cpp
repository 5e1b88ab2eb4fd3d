/*
 * Tests the JPEG decoder on pictures made on the spot with TurboJPEG or the libjpeg compressor,
 * and on fixture files, some of them patched byte by byte. Helpers compress pixels, walk marker
 * segments to find a header, and overwrite bytes at an offset from a marker, which turns a good
 * picture into one that must be refused. The tests check four things: the output is bottom-up BGR
 * with rows padded to four bytes; a refusal leaves the bitmap as it was; one JpegDecoder keeps
 * decoding good pictures after bad ones; and pictures that claim huge sizes in a few bytes are
 * refused within milliseconds, with nothing stored.
 */
#include "camera/jpeg_decoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
// The full libjpeg interface, only to make pictures with sampling factors TurboJPEG cannot.
#include <cstdio>
#include <jpeglib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// LNT_FIXTURES names the fixture directory. A file that cannot be opened gives an empty vector,
// because the iterator range starts at its end.
Bytes ReadFixture(const char* name) {
    std::ifstream f(std::string(LNT_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Compresses a picture of w x h pixels given top-down in pixelFormat.
Bytes Compress(const Bytes& pixels, int w, int h, int pixelFormat, int subsamp, int quality = 95, int flags = 0) {
    // Pitch 0 tells TurboJPEG that rows are packed, w times the pixel size apart. A failed
    // compression returns an empty vector, which is why the four-channel case asserts that the
    // result is not empty.
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, pixels.data(), w, 0, h, pixelFormat, &out, &size, subsamp, quality, flags);
    Bytes jpeg;
    if (rc == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

// The arguments are in memory order (blue, green, red), and a tolerance of 6 per channel absorbs
// the rounding of lossy coding.
void ExpectNear(const uint8_t* bgr, int b, int g, int r) {
    EXPECT_NEAR(bgr[0], b, 6);
    EXPECT_NEAR(bgr[1], g, 6);
    EXPECT_NEAR(bgr[2], r, 6);
}

// w x h, top half red and bottom half blue, as RGB rows.
Bytes RedOverBlue(int w, int h) {
    // Green stays 0 from the zero-filled vector. With an odd h the middle row, index h / 2, is
    // blue: h = 5 makes rows 0 and 1 red and rows 2 to 4 blue.
    Bytes rgb(static_cast<size_t>(w * h * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
            p[0] = y < h / 2 ? 255 : 0;
            p[2] = y < h / 2 ? 0 : 255;
        }
    return rgb;
}

// A stride of 56 is 18 * 3 = 54 rounded up to a multiple of four. TopRow(0) is the picture's top
// row, while bits.data() starts at the bottom row, so the two views see opposite colours.
TEST(JpegDecoder, DecodesUprightIntoBottomUpPaddedBgr) {
    // 18 x 16 (row of 54 bytes, padded to 56): top half red, bottom half blue.
    const int w = 18, h = 16;
    const Bytes jpeg = Compress(RedOverBlue(w, h), w, h, TJPF_RGB, TJSAMP_444);
    lnt::Bitmap24 bmp;
    ASSERT_TRUE(lnt::LoadJpegToBitmap(bmp, jpeg.data(), jpeg.size()));
    EXPECT_EQ(bmp.width, w);
    EXPECT_EQ(bmp.height, h);
    EXPECT_EQ(bmp.Stride(), 56u);
    ExpectNear(bmp.TopRow(0), 0, 0, 255);       // top row red
    ExpectNear(bmp.bits.data(), 255, 0, 0);     // first row in memory: bottom, blue
    // The last pixel of the bottom row, x = 17 at 3 bytes each, must be blue as well.
    ExpectNear(bmp.TopRow(h - 1) + 17 * 3, 255, 0, 0);
}

// A grey source picture must come out with the same value in all three channels.
TEST(JpegDecoder, GreyBecomesBgr) {
    const int w = 8, h = 8;
    const Bytes grey(static_cast<size_t>(w * h), 200);
    const Bytes jpeg = Compress(grey, w, h, TJPF_GRAY, TJSAMP_GRAY);
    lnt::Bitmap24 bmp;
    ASSERT_TRUE(lnt::LoadJpegToBitmap(bmp, jpeg.data(), jpeg.size()));
    // Eight rows of 8 * 3 = 24 bytes, already a multiple of four, so no padding is added.
    ASSERT_EQ(bmp.ImageSize(), 8u * 24u);
    // Offset 9 is the pixel at x = 3, since each pixel takes three bytes.
    ExpectNear(bmp.TopRow(3) + 9, 200, 200, 200);
}

// Each refused case starts from a 2 x 2 bitmap with 42 in its first byte, so any resize or write
// by a failing load would show.
TEST(JpegDecoder, RefusalsLeaveTheBitmapUntouched) {
    const Bytes cmykPixels(8 * 8 * 4, 100);
    const Bytes cmyk = Compress(cmykPixels, 8, 8, TJPF_CMYK, TJSAMP_444);
    ASSERT_FALSE(cmyk.empty());
    Bytes huge = ReadFixture("red_16x8.jpg");  // SOF0 height and width patched to 65000 x 65000
    // This finds the first FF C0 frame header. Offsets 5 to 8 from the FF hold height then width,
    // both big-endian. The bound i + 8 < size keeps all four writes inside the vector.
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

// Keeping three quarters of the file keeps every header but cuts the scan data. Load must still
// report success and give the full width.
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
    // A second Load on the same decoder shows that the warning left no state behind that would
    // break the next picture. Pixel x = 5 of top row 4 must be red.
    ASSERT_TRUE(decoder.Load(bmp, whole.data(), whole.size()));
    EXPECT_EQ(bmp.width, 16);
    ExpectNear(bmp.TopRow(4) + 3 * 5, 0, 0, 254);
}

// Red over blue with luma sampled hY x vY and both chroma components 1 x 1.
Bytes CompressSampled(int w, int h, int hY, int vY) {
    // The plain libjpeg compressor is used here because it can set any sampling factors, such as
    // luma 3 x 1 over 1 x 1 chroma. jpeg_set_defaults must run before the factors are written,
    // because it resets comp_info.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    c.comp_info[0].h_samp_factor = hY;
    c.comp_info[0].v_samp_factor = vY;
    for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    const Bytes rgb = RedOverBlue(w, h);
    // next_scanline grows by one with each write, so every pass hands over the next RGB row of w *
    // 3 bytes.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[c.next_scanline * static_cast<size_t>(w) * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes jpeg(out, out + size);
    // jpeg_mem_dest allocated the output buffer with malloc, so it is released with free once it
    // has been copied.
    free(out);
    return jpeg;
}

// Offset of the first marker FF code in jpeg (its FF), walking the segments; npos if none.
size_t FindMarker(const Bytes& jpeg, uint8_t code) {
    // The walk starts at 2, just past the start-of-image marker. It jumps over each segment by its
    // two-byte big-endian length, which counts the length bytes but not the FF and code: a segment
    // at 20 with length 67 puts the next one at 20 + 2 + 67 = 89. It stops at any byte that is not
    // FF, and at the start of scan (DA), after which the bytes are entropy-coded data.
    for (size_t i = 2; i + 3 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return std::string::npos;
        if (jpeg[i + 1] == code) return i;
        if (jpeg[i + 1] == 0xDA) return std::string::npos;
        i += 2 + (static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    return std::string::npos;
}

// The picture is taken by value and the changed copy is returned. The offset counts from the
// marker's FF, so offset 4 of a DQT hits its precision and table-index byte, and offset 1 hits the
// marker code itself. A missing marker records a failure and returns the picture unchanged. at()
// throws if the new bytes would run past the end.
Bytes Patched(Bytes jpeg, uint8_t marker, size_t offset, std::initializer_list<uint8_t> bytes) {
    const size_t at = FindMarker(jpeg, marker);
    EXPECT_NE(at, std::string::npos) << "no marker " << int{marker};
    if (at == std::string::npos) return jpeg;
    size_t i = at + offset;
    for (uint8_t b : bytes) jpeg.at(i++) = b;
    return jpeg;
}

// The picture claims width x height in its frame header (SOF0 or SOF2).
Bytes ClaimingSize(const Bytes& jpeg, int width, int height) {
    // SOF0 is preferred and SOF2 is the fallback for progressive pictures. Bytes 5 and 6 after the
    // FF are the height and bytes 7 and 8 the width, both big-endian, so 8192 is written as 20 00.
    const uint8_t sof = FindMarker(jpeg, 0xC0) != std::string::npos ? 0xC0 : 0xC2;
    return Patched(jpeg, sof, 5,
                   {static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                    static_cast<uint8_t>(width)});
}

// Appends the parts in order, e.g. stray start bytes, then boundary text, then a whole picture.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Checks the size, then one pixel in each half: row 1 at x = 1 must be red, and row h - 2 at x = w
// - 2 must be blue.
void ExpectRedOverBlue(const lnt::Bitmap24& bmp, int w, int h) {
    ASSERT_EQ(bmp.width, w);
    ASSERT_EQ(bmp.height, h);
    ExpectNear(bmp.TopRow(1) + 3, 0, 0, 255);
    ExpectNear(bmp.TopRow(h - 2) + 3 * (w - 2), 255, 0, 0);
}

// Production keeps one decoder for a whole connection: whatever a picture did to it, the next
// good picture must decode.
TEST(JpegDecoder, EveryGoodPictureDecodesAfterARefusedOne) {
    const Bytes good = ReadFixture("red_over_blue_320x240.jpg");
    const Bytes small = ReadFixture("red_16x8.jpg");
    const Bytes progressive = Compress(RedOverBlue(16, 16), 16, 16, TJPF_RGB, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
    const Bytes cmyk = Compress(Bytes(8 * 8 * 4, 100), 8, 8, TJPF_CMYK, TJSAMP_444);
    const struct {
        const char* name;
        Bytes jpeg;
    } bad[] = {
        {"quantisation table with index 15", Patched(good, 0xDB, 4, {0x0F})},
        {"Huffman table with impossible counts", Patched(good, 0xC4, 5, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"12-bit picture", Patched(good, 0xC0, 4, {12})},
        {"lossless picture", Patched(good, 0xC0, 1, {0xC3})},
        {"claims 8192 x 8192 in 225 bytes", ClaimingSize(small, 8192, 8192)},
        {"progressive, claims 8192 x 8192", ClaimingSize(progressive, 8192, 8192)},
        {"header cut short", Bytes(good.begin(), good.begin() + 120)},
        {"four channels", cmyk},
        {"stray start bytes alone", {0xFF, 0xD8, 0x00, 0x00}},
        {"start and end marker only", {0xFF, 0xD8, 0xFF, 0xD9}},
        {"no marker at all", {1, 2, 3, 4, 5}},
    };
    lnt::JpegDecoder decoder;
    lnt::Bitmap24 bmp;
    // The good picture must decode once before the bad ones, so every later success comes after a
    // refusal on the same decoder.
    ASSERT_TRUE(decoder.Load(bmp, good.data(), good.size()));
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decoder.Load(bmp, c.jpeg.data(), c.jpeg.size()));
        // The bitmap is reset before each good load, so a 320 x 240 result left over from an
        // earlier load cannot pass the check.
        bmp = lnt::Bitmap24{};
        ASSERT_TRUE(decoder.Load(bmp, good.data(), good.size()));
        ExpectRedOverBlue(bmp, 320, 240);
    }
}

TEST(JpegDecoder, StrayStartBytesJoinedToAPictureAreSkipped) {
    const Bytes good = ReadFixture("red_over_blue_320x240.jpg");
    // The boundary text is the kind of separator that stands between multipart parts, so stray
    // start bytes arrive with text behind them.
    const Bytes boundary = {'\r', '\n', '-', '-', 'b', '\r', '\n', '\r', '\n'};
    const struct {
        const char* name;
        Bytes jpeg;
    } cases[] = {
        // What the scanner cuts when FF D8 00 00 stands between two parts.
        {"FF D8 00 00, a boundary, then the picture", Concat({{0xFF, 0xD8, 0x00, 0x00}, boundary, good})},
        {"FF D8 right before the picture", Concat({{0xFF, 0xD8}, good})},
        {"two stray starts", Concat({{0xFF, 0xD8, 0x01}, boundary, {0xFF, 0xD8, 0x00}, boundary, good})},
    };
    lnt::JpegDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lnt::Bitmap24 bmp;
        ASSERT_TRUE(decoder.Load(bmp, c.jpeg.data(), c.jpeg.size()));
        ExpectRedOverBlue(bmp, 320, 240);
    }
}

TEST(JpegDecoder, HeaderWarningsAndUnusualSamplingStillDecode) {
    const Bytes good = ReadFixture("red_over_blue_320x240.jpg");
    const size_t dqt = FindMarker(good, 0xDB);
    ASSERT_NE(dqt, std::string::npos);
    Bytes extraneous = good;  // libjpeg warns of extraneous bytes before a marker; TurboJPEG's header call fails
    // Three zero bytes go just before the DQT marker's FF, into the gap between two segments.
    extraneous.insert(extraneous.begin() + static_cast<ptrdiff_t>(dqt), {0x00, 0x00, 0x00});
    const struct {
        const char* name;
        Bytes jpeg;
        int w, h;
    } cases[] = {
        {"three extraneous bytes before a marker", extraneous, 320, 240},
        {"luma 4 x 2, chroma 1 x 1 (4:1:0)", CompressSampled(64, 32, 4, 2), 64, 32},
        {"luma 1 x 2, chroma 1 x 1 (4:4:0)", CompressSampled(64, 32, 1, 2), 64, 32},
        {"luma 3 x 1, chroma 1 x 1", CompressSampled(48, 16, 3, 1), 48, 16},
    };
    lnt::JpegDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lnt::Bitmap24 bmp;
        ASSERT_TRUE(decoder.Load(bmp, c.jpeg.data(), c.jpeg.size()));
        ExpectRedOverBlue(bmp, c.w, c.h);
    }
}

// Each claimed picture is under 1 KiB of real data. The best of three timings must stay under 10
// ms, and the bitmap must still be empty afterwards.
TEST(JpegDecoder, PictureBombsAreRefusedWithinMilliseconds) {
    const Bytes small = ReadFixture("red_16x8.jpg");
    const Bytes progressive = Compress(RedOverBlue(16, 16), 16, 16, TJPF_RGB, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
    const struct {
        const char* name;
        Bytes jpeg;
    } cases[] = {
        {"baseline claiming 8192 x 8192", ClaimingSize(small, 8192, 8192)},
        {"progressive claiming 8192 x 8192", ClaimingSize(progressive, 8192, 8192)},
        {"baseline claiming 8K UHD", ClaimingSize(small, 7680, 4320)},
        {"baseline claiming 65535 x 65535", ClaimingSize(small, 65535, 65535)},
    };
    lnt::JpegDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.jpeg.size(), 1024u);
        lnt::Bitmap24 bmp;
        // Keeping the fastest of three runs stops one slow run, delayed by something else, from
        // failing the test.
        auto best = std::chrono::steady_clock::duration::max();
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_FALSE(decoder.Load(bmp, c.jpeg.data(), c.jpeg.size()));
            best = std::min(best, std::chrono::steady_clock::now() - t0);
        }
        EXPECT_TRUE(bmp.bits.empty()) << "memory taken for a refused picture";
        EXPECT_LT(best, std::chrono::milliseconds(10));
    }
}

// The least bytes per pixel that real pictures come with: flat ones at the lowest quality.
TEST(JpegDecoder, CompactRealPicturesAreNoBombs) {
    const struct {
        const char* name;
        int w, h, pixelFormat, subsamp;
    } cases[] = {
        {"flat grey 1280 x 720, grey coding", 1280, 720, TJPF_GRAY, TJSAMP_GRAY},
        {"flat black 1920 x 1080, 4:2:0", 1920, 1080, TJPF_RGB, TJSAMP_420},
        {"flat black 640 x 480, 4:2:0", 640, 480, TJPF_RGB, TJSAMP_420},
    };
    lnt::JpegDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t channels = c.pixelFormat == TJPF_GRAY ? 1 : 3;
        // Flat pixels at quality 1, both baseline and progressive, give the fewest bytes per pixel
        // these pictures can have. They must still be accepted, so any bytes-per-pixel limit used
        // against bombs cannot be stricter than this.
        const Bytes flat(static_cast<size_t>(c.w) * static_cast<size_t>(c.h) * channels, 0);
        for (int flags : {0, TJFLAG_PROGRESSIVE}) {
            const Bytes jpeg = Compress(flat, c.w, c.h, c.pixelFormat, c.subsamp, 1, flags);
            lnt::Bitmap24 bmp;
            EXPECT_TRUE(decoder.Load(bmp, jpeg.data(), jpeg.size()))
                << jpeg.size() << " bytes, " << (flags ? "progressive" : "baseline");
            EXPECT_EQ(bmp.width, c.w);
        }
    }
}

}  // namespace
