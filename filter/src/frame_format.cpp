#include "filter/frame_format.h"

#include <new>
#include <utility>

namespace lnt::filter {

FrameSize FrameSizeForResolution(const char* text) noexcept {
    if (text && text[0] == '6') return {640, 480, "LNTrm.dll"};
    return {320, 240, "LNTrs.dll"};
}

std::optional<size_t> LocatePixels(const uint8_t* data, size_t length, size_t imageSize) noexcept {
    if (!data || length < kBmpHeaderSize) return std::nullopt;
    const uint8_t* p = data + kPixelOffsetField;
    size_t offset = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 |
                    static_cast<size_t>(p[2]) << 16 | static_cast<size_t>(p[3]) << 24;
    if (offset > length || imageSize > length - offset) return std::nullopt;
    return offset;
}

bool PictureBuffer::Init(size_t capacity, size_t imageSize) noexcept {
    m_pImage.reset(new (std::nothrow) uint8_t[capacity ? capacity : 1]);
    m_pSpare.reset(new (std::nothrow) uint8_t[capacity ? capacity : 1]);
    m_pBits = nullptr;
    if (!m_pImage || !m_pSpare) {
        m_pImage.reset();
        m_pSpare.reset();
        m_cbCapacity = m_cbImage = 0;
        return false;
    }
    m_cbCapacity = capacity;
    m_cbImage = imageSize;
    return true;
}

bool PictureBuffer::Accept(size_t length) noexcept {
    if (!m_pSpare || length > m_cbCapacity) return false;
    auto offset = LocatePixels(m_pSpare.get(), length, m_cbImage);
    if (!offset) return false;
    std::swap(m_pImage, m_pSpare);
    m_pBits = m_pImage.get() + *offset;
    return true;
}

}  // namespace lnt::filter
