#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/bitmap24.h"

namespace lnt {

// Decodes one JPEG held in memory into a Bitmap24, straight into its bottom-up padded BGR memory
// with the picture upright. Grey pictures come out as 24-bit like all others; four-channel
// (CMYK/YCCK) pictures are refused. One decoder per reader thread; not shareable between threads.
// A refused or broken picture never affects the next one: the decoder starts afresh after it.
class JpegDecoder {
public:
    // The largest picture taken: 8K UHD (7680 x 4320), the biggest that network cameras send
    // today. Its BGR bitmap alone is 95 MiB, which a 32-bit process can still afford once.
    static constexpr uint64_t kMaxPixels = uint64_t{7680} * 4320;
    // A picture claiming more pixels than this per byte of JPEG data is refused before decoding:
    // real pictures carry far more (a flat grey baseline picture with the standard tables needs
    // a byte per 85 pixels, the most compact baseline coding possible a byte per 256). So the
    // work a picture can cause stays proportional to its size, and a few hundred bytes claiming
    // 8192 x 8192 cost nothing.
    static constexpr uint64_t kMaxPixelsPerByte = 1024;

    explicit JpegDecoder(uint64_t maxPixels = kMaxPixels);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // True when a picture was decoded into bitmap (a decoder warning still counts). On a header
    // failure or a refused picture the bitmap is untouched; on a later failure it has the new size
    // and undefined pixels.
    bool Load(Bitmap24& bitmap, const uint8_t* data, size_t size);

    // Times the decoder had to start afresh after a failure (tests follow it).
    int Resets() const { return resets_; }

private:
    bool Fail();  // starts afresh; always false

    void* handle_;  // tjhandle
    uint64_t maxPixels_;
    int resets_ = 0;
};

// One-shot form for callers without a decoder of their own.
bool LoadJpegToBitmap(Bitmap24& bitmap, const uint8_t* data, size_t size);

}  // namespace lnt
