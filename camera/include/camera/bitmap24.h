#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lnt {

// A 24-bit picture laid out exactly as a bottom-up Windows DIB: rows of blue, green, red bytes,
// each row padded to a multiple of 4 bytes, the bottom row first. The frame file and the preview
// take this memory as it is.
struct Bitmap24 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;

    static constexpr size_t StrideFor(int w) { return (static_cast<size_t>(w) * 3 + 3) & ~size_t{3}; }
    size_t Stride() const { return StrideFor(width); }
    size_t ImageSize() const { return Stride() * static_cast<size_t>(height); }

    // Resizes to w x h (pixels black); a no-op when the size is unchanged.
    void Resize(int w, int h) {
        if (w == width && h == height && bits.size() == StrideFor(w) * static_cast<size_t>(h)) return;
        width = w;
        height = h;
        bits.assign(StrideFor(w) * static_cast<size_t>(h), 0);
    }

    // Row y counted from the top of the picture.
    uint8_t* TopRow(int y) { return bits.data() + Stride() * static_cast<size_t>(height - 1 - y); }
    const uint8_t* TopRow(int y) const {
        return bits.data() + Stride() * static_cast<size_t>(height - 1 - y);
    }
};

}  // namespace lnt
