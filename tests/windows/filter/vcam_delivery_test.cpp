// FillBuffer driven directly with a hand-made sample: which picture each sample carries, how
// much of the sample is written, and the time stamps.
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>

#include "vcam_fixture.h"

using Microsoft::WRL::ComPtr;

namespace lnt::test {
namespace {

// Bytes in one 320 x 240 RGB24 picture, 320 * 240 * 3 = 230400; it is also the sample size Fill
// asks for by default.
constexpr size_t kImage = 230400;  // 320 x 240

// Creates one filter through the class factory and keeps a pointer to its output stream, which
// every test calls directly without a graph.
class DeliveryTest : public VCamTest {
protected:
    void SetUp() override {
        VCamTest::SetUp();
        ASSERT_EQ(Create(filter), S_OK);
        stream = StreamOf(filter.Get());
    }
    // Runs one FillBuffer on a fresh FakeSample of sampleSize bytes and returns the whole buffer,
    // so callers see the picture and any bytes past it.
    std::vector<uint8_t> Fill(size_t sampleSize = kImage) {
        FakeSample sample(sampleSize);
        EXPECT_EQ(stream->FillBuffer(&sample), S_OK);
        return sample.buffer;
    }
    ComPtr<IBaseFilter> filter;
    CVCamStream* stream = nullptr;
};

TEST_F(DeliveryTest, PlaceholderUntilAFrameFileThenTheLastFrameRead) {
    // Until a frame file exists, the pin delivers the picture MakeBmp builds from kSmallSeed, and
    // it does so on every sample.
    const auto placeholder = PixelsOf(MakeBmp(320, 240, FilterEnvironment::kSmallSeed), 320, 240);
    EXPECT_EQ(Fill(), placeholder);
    EXPECT_EQ(Fill(), placeholder);

    const auto frame = MakeBmp(320, 240, 40);
    WriteFileBytes(FramePath(), frame);
    // A frame file written between samples is picked up by the next FillBuffer without an explicit
    // ReadFrameFile call.
    EXPECT_EQ(Fill(), PixelsOf(frame, 320, 240));

    DeleteFileA(FramePath().c_str());
    // Deleting the file keeps the last picture: the failed read on the next line leaves the
    // delivered pixels as they were.
    EXPECT_EQ(Fill(), PixelsOf(frame, 320, 240));
    EXPECT_EQ(stream->ReadFrameFile(), E_FAIL);
}

TEST_F(DeliveryTest, PixelOffsetOfTheFileIsHonoured) {
    const auto frame = MakeBmp(320, 240, 41, 60);  // six bytes between header and pixels
    // Cut to the normal file size: not enough bytes after offset 60 for a whole picture.
    WriteFileBytes(FramePath(), std::vector<uint8_t>(frame.begin(), frame.end() - 6));
    // Offset 60 plus 230400 pixel bytes needs 230460 bytes, but the cut file holds 230454, so the
    // read is refused.
    EXPECT_EQ(stream->ReadFrameFile(), E_FAIL);
    auto shifted = MakeBmp(320, 240, 41);
    // Byte 10 is the low byte of the BMP file header's pixel offset; 48 + 230400 = 230448 fits
    // inside the 230454-byte file.
    shifted[10] = 48;  // pixels start six bytes early, inside the header
    WriteFileBytes(FramePath(), shifted);
    EXPECT_EQ(stream->ReadFrameFile(), S_OK);
    // The delivered pixels start at offset 48 and take in six header bytes, so the stored offset
    // is used rather than a fixed header size.
    EXPECT_EQ(Fill(), std::vector<uint8_t>(shifted.begin() + 48, shifted.begin() + 48 + kImage));
}

TEST_F(DeliveryTest, FramesThatDoNotFitKeepThePreviousPicture) {
    const auto good = MakeBmp(320, 240, 50);
    WriteFileBytes(FramePath(), good);
    ASSERT_EQ(Fill(), PixelsOf(good, 320, 240));

    // Each file built below must fail ReadFrameFile and leave the good picture from the first Fill
    // in place.
    auto wildOffset = MakeBmp(320, 240, 51);
    // Offset 0xFFFFFFF0 is written little-endian into bytes 10 to 13, so offset + 230400 goes past
    // 32 bits.
    wildOffset[10] = 0xF0, wildOffset[11] = 0xFF, wildOffset[12] = 0xFF, wildOffset[13] = 0xFF;
    auto lateOffset = MakeBmp(320, 240, 52);
    // 55 + 230400 = 230455, one byte more than the 230454-byte file.
    lateOffset[10] = 55;
    auto truncated = MakeBmp(320, 240, 53);
    truncated.resize(truncated.size() - 100);
    auto longer = MakeBmp(320, 240, 54);
    // Even a single surplus byte after the pixels is expected to be refused.
    longer.push_back(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"640 x 480 frame on a 320 x 240 pin", MakeBmp(640, 480, 55)},
        {"one byte longer than the buffer", longer},
        {"pixel offset near 4 GiB", wildOffset},
        {"pixel offset one byte too late", lateOffset},
        {"cut short while written", truncated},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"empty file", {}},
    };
    // The cases run in order against the same stream, and after each one the good picture must
    // still be delivered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(FramePath(), c.bytes);
        EXPECT_EQ(stream->ReadFrameFile(), E_FAIL);
        EXPECT_EQ(Fill(), PixelsOf(good, 320, 240));
    }
}

TEST_F(DeliveryTest, FrameFileHeldOpenByLntKeepsThePreviousPicture) {
    const auto first = MakeBmp(320, 240, 60);
    WriteFileBytes(FramePath(), first);
    ASSERT_EQ(Fill(), PixelsOf(first, 320, 240));
    // The new frame is on disk before the writer handle opens, so only the lock keeps it from
    // being read.
    WriteFileBytes(FramePath(), MakeBmp(320, 240, 61));
    // lnt opens the file without sharing while it writes.
    HANDLE writer = CreateFileA(FramePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // While the writer holds the file with share mode 0, the pin cannot open it and delivers the
    // previous picture.
    EXPECT_EQ(Fill(), PixelsOf(first, 320, 240));
    CloseHandle(writer);
    // Once the handle closes, the next sample picks up the frame written before the lock.
    EXPECT_EQ(Fill(), PixelsOf(MakeBmp(320, 240, 61), 320, 240));
    // And the pin never keeps it open between samples.
    HANDLE again = CreateFileA(FramePath().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(DeliveryTest, OnlyOnePictureIsWrittenIntoLargerSamplesAndWhatFitsIntoSmallerOnes) {
    const auto pixels = PixelsOf(MakeBmp(320, 240, FilterEnvironment::kSmallSeed), 320, 240);
    // In a sample 1000 bytes larger than a picture, only the first 230400 bytes are written.
    auto large = Fill(kImage + 1000);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), large.begin()));
    // The tail must still hold 0xEE, the byte the test expects a fresh FakeSample to hold, so
    // nothing is written past one picture.
    EXPECT_EQ(std::vector<uint8_t>(large.begin() + kImage, large.end()), std::vector<uint8_t>(1000, 0xEE));
    // A 1000-byte sample gets the first 1000 bytes of the picture and no error.
    auto small = Fill(1000);
    EXPECT_EQ(small, std::vector<uint8_t>(pixels.begin(), pixels.begin() + 1000));
}

// Stamps count from zero on a fresh stream, so these four must be the first samples the stream
// delivers.
TEST_F(DeliveryTest, SamplesAreStampedOneFrameLengthApartAndAreKeyFrames) {
    for (int i = 0; i < 4; ++i) {
        FakeSample sample(kImage);
        ASSERT_EQ(stream->FillBuffer(&sample), S_OK);
        EXPECT_TRUE(sample.timeSet);
        // Start times step by 666666 from zero, so sample 2 spans 1333332 to 1999998 and each stop
        // equals the next start.
        EXPECT_EQ(sample.start, 666666LL * i);
        EXPECT_EQ(sample.stop, 666666LL * (i + 1));
        EXPECT_TRUE(sample.sync);
    }
    // A null sample is answered with E_POINTER.
    EXPECT_EQ(stream->FillBuffer(nullptr), E_POINTER);
}

}  // namespace
}  // namespace lnt::test
