#pragma once

#include <array>
#include <cstdint>

#include "camera/bitmap24.h"

namespace lnt {

// Name of the frame file in the user's temporary directory; the filter reads the same file.
inline constexpr char kFrameFileName[] = "~DFB2A1E.tmp";

// The 14-byte BITMAPFILEHEADER and 40-byte BITMAPINFOHEADER of a 24-bit bottom-up BMP holding
// bitmap. The pixel rows follow directly, exactly as Bitmap24 keeps them.
inline constexpr size_t kFrameHeaderSize = 54;
std::array<uint8_t, kFrameHeaderSize> FrameFileHeader(const Bitmap24& bitmap);

}  // namespace lnt
