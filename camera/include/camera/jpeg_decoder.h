#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/bitmap24.h"

namespace lnt {

// Decodes one JPEG held in memory into a Bitmap24, straight into its bottom-up padded BGR memory
// with the picture upright. Grey pictures come out as 24-bit like all others; four-channel
// (CMYK/YCCK) pictures are refused. One decoder per reader thread; not shareable between threads.
class JpegDecoder {
public:
    // Pictures above this many pixels are refused before anything is allocated: a few bytes of
    // header may claim 65535 x 65535.
    static constexpr uint64_t kMaxPixels = uint64_t{8192} * 8192;

    explicit JpegDecoder(uint64_t maxPixels = kMaxPixels);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // True when a picture was decoded into bitmap (a decoder warning still counts). On a header
    // failure or a refused picture the bitmap is untouched; on a later failure it has the new size
    // and undefined pixels.
    bool Load(Bitmap24& bitmap, const uint8_t* data, size_t size);

private:
    void* handle_;  // tjhandle
    uint64_t maxPixels_;
};

// One-shot form for callers without a decoder of their own.
bool LoadJpegToBitmap(Bitmap24& bitmap, const uint8_t* data, size_t size);

}  // namespace lnt
