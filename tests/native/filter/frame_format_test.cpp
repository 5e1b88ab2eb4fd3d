// The filter's portable numbers and the bounds rules of its picture buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filter/frame_format.h"

namespace lnt::filter {
namespace {

TEST(FrameSize, FirstCharacterSixSelectsTheLargeSize) {
    struct Case {
        const char* res;
        int w, h;
        const char* placeholder;
    };
    const Case cases[] = {
        {"640x480", 640, 480, "LNTrm.dll"}, {"6", 640, 480, "LNTrm.dll"},     {"320x240", 320, 240, "LNTrs.dll"},
        {"", 320, 240, "LNTrs.dll"},        {nullptr, 320, 240, "LNTrs.dll"}, {" 640x480", 320, 240, "LNTrs.dll"},
        {"1280x960", 320, 240, "LNTrs.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.res ? c.res : "(null)");
        auto s = FrameSizeForResolution(c.res);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
        EXPECT_STREQ(s.placeholder, c.placeholder);
    }
}

TEST(FrameSize, ImageSizeRoundsRowsUpToFourBytes) {
    EXPECT_EQ(ImageSize(320, 240), 230400u);
    EXPECT_EQ(ImageSize(640, 480), 921600u);
    EXPECT_EQ(ImageSize(160, 120), 57600u);
    EXPECT_EQ(ImageSize(1, 1), 4u);   // 3 bytes padded to 4
    EXPECT_EQ(ImageSize(5, 2), 32u);  // 15 -> 16 per row
    EXPECT_EQ(kFrameLength, 666666);
    EXPECT_EQ(kAvgTimePerFrame, 666666);  // announced as the stamps are spaced
    EXPECT_FALSE(FrameIntervalAllowed(199999));
    EXPECT_TRUE(FrameIntervalAllowed(200000));
    EXPECT_TRUE(FrameIntervalAllowed(50000000));
    EXPECT_FALSE(FrameIntervalAllowed(50000001));
    EXPECT_FALSE(FrameIntervalAllowed(0));
}

// A 2 x 2 picture file: 54-byte header, two rows of 6 pixel bytes padded to 8.
std::vector<uint8_t> TinyBmp(uint32_t offset = 54, size_t extra = 0) {
    std::vector<uint8_t> b(offset + 16 + extra, 0);
    b[0] = 'B', b[1] = 'M';
    std::memcpy(&b[10], &offset, 4);  // bfOffBits, little-endian on every machine we build for
    for (size_t i = 0; i < 16; ++i) b[offset + i] = static_cast<uint8_t>(0xA0 + i);
    return b;
}

TEST(LocatePixels, AcceptsOnlyPicturesThatLieInside) {
    const size_t image = ImageSize(2, 2);
    auto ok = TinyBmp();
    EXPECT_EQ(LocatePixels(ok.data(), ok.size(), image), 54u);
    EXPECT_EQ(LocatePixels(ok.data(), ok.size() - 1, image), std::nullopt);  // last pixel byte missing
    EXPECT_EQ(LocatePixels(ok.data(), 53, image), std::nullopt);             // header cut short
    EXPECT_EQ(LocatePixels(ok.data(), 0, image), std::nullopt);
    EXPECT_EQ(LocatePixels(nullptr, 70, image), std::nullopt);

    auto wild = TinyBmp();
    wild[10] = wild[11] = wild[12] = wild[13] = 0xFF;  // offset 0xFFFFFFFF: would wrap a 32-bit sum
    EXPECT_EQ(LocatePixels(wild.data(), wild.size(), image), std::nullopt);
    auto inHeader = TinyBmp();
    inHeader[10] = 0;  // pixels from byte 0: inside the file, so allowed
    EXPECT_EQ(LocatePixels(inHeader.data(), inHeader.size(), image), 0u);
    auto later = TinyBmp(60);
    EXPECT_EQ(LocatePixels(later.data(), later.size(), image), 60u);
}

TEST(PictureBuffer, FrameFilesAreTakenOnlyWhenTheyFit) {
    const size_t image = ImageSize(2, 2);
    const auto placeholder = TinyBmp();
    PictureBuffer pb;
    ASSERT_TRUE(pb.Init(placeholder.size(), image));
    EXPECT_EQ(pb.Bits(), nullptr);
    std::memcpy(pb.Image(), placeholder.data(), placeholder.size());
    ASSERT_TRUE(pb.Accept(placeholder.size()));
    ASSERT_NE(pb.Bits(), nullptr);
    EXPECT_EQ(pb.Bits()[0], 0xA0);

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool taken;
    };
    auto shortFile = TinyBmp();
    shortFile.pop_back();
    auto wild = TinyBmp();
    wild[13] = 0x80;
    const Case cases[] = {
        {"same size", TinyBmp(), true},
        {"one byte larger than the buffer", TinyBmp(54, 1), false},
        {"offset 60 in a file of the buffer's size", TinyBmp(60), false},
        {"one pixel byte short", shortFile, false},
        {"offset beyond 2 GiB", wild, false},
        {"only the file header", std::vector<uint8_t>(placeholder.begin(), placeholder.begin() + 14), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto off = pb.CheckFrame(c.file.data(), std::min<size_t>(c.file.size(), 54), c.file.size());
        EXPECT_EQ(off.has_value(), c.taken);
    }
    // A frame file shorter than the buffer but whole still serves.
    PictureBuffer roomy;
    ASSERT_TRUE(roomy.Init(placeholder.size() + 100, image));
    EXPECT_EQ(roomy.CheckFrame(placeholder.data(), 54, placeholder.size()), 54u);
    roomy.UseFrame(54);
    EXPECT_EQ(roomy.Bits(), roomy.Image() + 54);
    roomy.UseFrame(placeholder.size() + 100);  // never points past the buffer
    EXPECT_EQ(roomy.Bits(), roomy.Image() + 54);
}

// A read that fails halfway goes into the second buffer: the picture stays whole until a frame
// was read completely, and the buffers then change places.
TEST(PictureBuffer, AFrameReplacesThePictureOnlyWhenTakenWhole) {
    const size_t image = ImageSize(2, 2);
    const auto placeholder = TinyBmp();
    PictureBuffer pb;
    ASSERT_TRUE(pb.Init(placeholder.size(), image));
    std::memcpy(pb.Image(), placeholder.data(), placeholder.size());
    ASSERT_TRUE(pb.Accept(placeholder.size()));
    const std::vector<uint8_t> before(pb.Bits(), pb.Bits() + image);

    uint8_t* incoming = pb.Incoming();
    ASSERT_NE(incoming, nullptr);
    ASSERT_NE(incoming, pb.Image());
    std::memset(incoming, 0x5C, placeholder.size());  // half a read: not taken
    EXPECT_EQ(std::vector<uint8_t>(pb.Bits(), pb.Bits() + image), before);

    std::memcpy(incoming, placeholder.data(), 54);  // then a whole one
    pb.TakeIncoming(54);
    EXPECT_EQ(pb.Image(), incoming);
    EXPECT_EQ(pb.Bits(), incoming + 54);
    EXPECT_EQ(pb.Bits()[0], 0x5C);
    EXPECT_NE(pb.Incoming(), incoming);  // the old picture's buffer is next

    const uint8_t* bits = pb.Bits();
    pb.TakeIncoming(placeholder.size());  // pixels would end past the buffer: ignored
    EXPECT_EQ(pb.Bits(), bits);
}

TEST(Caps, FixedNumbers) {
    EXPECT_EQ(kCaps.minCropWidth, 80);
    EXPECT_EQ(kCaps.cropGranularityY, 60);
    EXPECT_EQ(kCaps.maxOutputWidth, 640);
    EXPECT_EQ(kCaps.minFrameInterval, 200000);
    EXPECT_EQ(kCaps.maxFrameInterval, 50000000);
    EXPECT_EQ(kCaps.minBitsPerSecond, 23040);
    EXPECT_EQ(kCaps.maxBitsPerSecond, 368640000);
}

}  // namespace
}  // namespace lnt::filter
