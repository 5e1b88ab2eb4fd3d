// The filter's numbers and its picture buffer, free of Windows so they are tested and fuzzed
// natively: the frame size chosen by the resolution text, the RGB24 image size, the capability
// record's values, and the bounds rules for the frame file and the placeholder pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace lnt::filter {

struct FrameSize {
    int width;
    int height;
    const char* placeholder;  // file name in the system directory
};

// "6..." selects 640 x 480, anything else (the empty text included) 320 x 240.
FrameSize FrameSizeForResolution(const char* text) noexcept;

// Bytes of a bottom-up 24-bit picture whose rows are padded to 4 bytes.
constexpr uint32_t ImageSize(int width, int height) noexcept {
    return ((static_cast<uint32_t>(width) * 24u + 31u) / 32u) * 4u * static_cast<uint32_t>(height);
}

constexpr int64_t kFrameLength = 666666;       // default spacing of the time stamps, 100 ns units
// Announced in the format block: the same 15 frames per second the stamps and the pace follow,
// or an application records at a rate the samples do not have.
constexpr int64_t kAvgTimePerFrame = kFrameLength;
constexpr size_t kBmpHeaderSize = 54;           // file header and info header
constexpr size_t kPixelOffsetField = 10;        // bfOffBits

// The fixed stream capabilities (they do not follow the frame size).
struct CapsNumbers {
    int inputWidth = 640, inputHeight = 480;
    int minCropWidth = 80, minCropHeight = 60;
    int maxCropWidth = 640, maxCropHeight = 480;
    int cropGranularityX = 80, cropGranularityY = 60;
    int minOutputWidth = 80, minOutputHeight = 60;
    int maxOutputWidth = 640, maxOutputHeight = 480;
    int64_t minFrameInterval = 200000, maxFrameInterval = 50000000;
    int32_t minBitsPerSecond = 23040, maxBitsPerSecond = 368640000;
};
inline constexpr CapsNumbers kCaps{};

// A frame interval an application may choose (IAMStreamConfig::SetFormat): inside the range
// the capabilities advertise.
constexpr bool FrameIntervalAllowed(int64_t interval) noexcept {
    return interval >= kCaps.minFrameInterval && interval <= kCaps.maxFrameInterval;
}

// Where a picture of imageSize bytes starts inside the BMP bytes [data, data + length): the
// offset from bytes 10..13, if the whole header is there and the picture lies inside. nullopt
// for anything else, so a short file or a wild offset can never move a read past the end.
std::optional<size_t> LocatePixels(const uint8_t* data, size_t length, size_t imageSize) noexcept;

// The pin's picture buffer: the bytes of one whole BMP file (the placeholder, later the frame
// file), of a capacity fixed at Init. A frame file is taken only when its header says that its
// pixels lie inside it and it fits the buffer; otherwise the previous picture stays. Allocates
// only in Init, never per sample.
class PictureBuffer {
public:
    // False when memory runs out.
    bool Init(size_t capacity, size_t imageSize) noexcept;
    size_t Capacity() const noexcept { return m_cbCapacity; }
    size_t ImageBytes() const noexcept { return m_cbImage; }
    uint8_t* Image() noexcept { return m_pImage.get(); }

    // The placeholder: the first `length` bytes of Image() were just read; false when they hold
    // no whole picture (Bits() then stays as it was).
    bool Accept(size_t length) noexcept;

    // A frame file of fileSize bytes that begins with head[0, headLength): where its pixels
    // start, or nullopt when it must not be read (too large for the buffer, header cut short,
    // pixels not inside the file).
    std::optional<size_t> CheckFrame(const uint8_t* head, size_t headLength, size_t fileSize) const noexcept;
    // After a frame file passed CheckFrame and was read whole into Image().
    void UseFrame(size_t offset) noexcept;

    // A second buffer of the same capacity for reading the next frame file into, so a read that
    // fails halfway never leaves a mix of two pictures. After it was read whole, TakeIncoming
    // makes it the picture (pixels at `offset`) and hands the old one back as the next Incoming.
    uint8_t* Incoming() noexcept { return m_pIncoming.get(); }
    void TakeIncoming(size_t offset) noexcept;

    // ImageBytes() bytes of pixels inside Image(), or null before the first picture.
    const uint8_t* Bits() const noexcept { return m_pBits; }

private:
    std::unique_ptr<uint8_t[]> m_pImage;
    std::unique_ptr<uint8_t[]> m_pIncoming;
    const uint8_t* m_pBits = nullptr;
    size_t m_cbCapacity = 0;
    size_t m_cbImage = 0;
};

}  // namespace lnt::filter
