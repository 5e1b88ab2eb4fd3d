/*
 * Decides the frame size and placeholder picture name from the resolution setting, finds the pixel
 * data inside a BMP image, and keeps the picture buffers a pin draws from. The pixel offset is
 * read as a little-endian 32-bit value at kPixelOffsetField. An offset is accepted only when the
 * whole image of the announced size fits after it. PictureBuffer::Init must come first: it
 * allocates the image and incoming buffers. Accept or UseFrame then point m_pBits into the image
 * buffer, and TakeIncoming swaps the two buffers so that a filled incoming buffer becomes the
 * image shown.
 */
#include "filter/frame_format.h"

#include <new>

namespace lnt::filter {

FrameSize FrameSizeForResolution(const char* text) noexcept {
    // Only the first character counts, so "640x480" gives the large size. Null, empty or any other
    // text gives 320x240.
    if (text && text[0] == '6') return {640, 480, "LNTrm.dll"};
    return {320, 240, "LNTrs.dll"};
}

std::optional<size_t> LocatePixels(const uint8_t* data, size_t length, size_t imageSize) noexcept {
    if (!data || length < kBmpHeaderSize) return std::nullopt;
    const uint8_t* p = data + kPixelOffsetField;
    size_t offset = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 |
                    static_cast<size_t>(p[2]) << 16 | static_cast<size_t>(p[3]) << 24;
    // Written as a subtraction so that offset + imageSize cannot overflow. With length 1000,
    // offset 54 and imageSize 900, the check is 900 > 946, so the offset is accepted.
    if (offset > length || imageSize > length - offset) return std::nullopt;
    return offset;
}

bool PictureBuffer::Init(size_t capacity, size_t imageSize) noexcept {
    // At least one byte is allocated, so a capacity of 0 still yields a non-null buffer.
    m_pImage.reset(new (std::nothrow) uint8_t[capacity ? capacity : 1]);
    m_pIncoming.reset(new (std::nothrow) uint8_t[capacity ? capacity : 1]);
    // Returns true only when both buffers exist. A failed buffer leaves m_cbCapacity at 0, so
    // Accept, UseFrame and TakeIncoming then reject every offset.
    if (!m_pIncoming) m_pImage.reset();
    m_pBits = nullptr;
    m_cbCapacity = m_pImage ? capacity : 0;
    m_cbImage = imageSize;
    return m_pImage != nullptr;
}

bool PictureBuffer::Accept(size_t length) noexcept {
    if (!m_pImage || length > m_cbCapacity) return false;
    auto offset = LocatePixels(m_pImage.get(), length, m_cbImage);
    if (!offset) return false;
    m_pBits = m_pImage.get() + *offset;
    return true;
}

std::optional<size_t> PictureBuffer::CheckFrame(const uint8_t* head, size_t headLength, size_t fileSize) const noexcept {
    if (!m_pImage || fileSize > m_cbCapacity || headLength < kBmpHeaderSize || headLength > fileSize)
        return std::nullopt;
    const uint8_t* p = head + kPixelOffsetField;
    size_t offset = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 |
                    static_cast<size_t>(p[2]) << 16 | static_cast<size_t>(p[3]) << 24;
    if (offset > fileSize || m_cbImage > fileSize - offset) return std::nullopt;
    return offset;
}

void PictureBuffer::UseFrame(size_t offset) noexcept {
    if (m_pImage && offset <= m_cbCapacity && m_cbImage <= m_cbCapacity - offset) m_pBits = m_pImage.get() + offset;
}

void PictureBuffer::TakeIncoming(size_t offset) noexcept {
    if (!m_pIncoming || offset > m_cbCapacity || m_cbImage > m_cbCapacity - offset) return;
    // The old image buffer becomes the next incoming buffer, so no allocation happens per frame.
    m_pImage.swap(m_pIncoming);
    m_pBits = m_pImage.get() + offset;
}

}  // namespace lnt::filter
