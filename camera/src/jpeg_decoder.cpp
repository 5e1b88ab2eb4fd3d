#include "camera/jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>
#include <cstring>

namespace lnt {

JpegDecoder::JpegDecoder(uint64_t maxPixels) : handle_(tjInitDecompress()), maxPixels_(maxPixels) {}

JpegDecoder::~JpegDecoder() {
    if (handle_) tjDestroy(handle_);
}

bool JpegDecoder::Fail() {
    // TurboJPEG leaves a handle half-way through a header after some errors, and the next picture
    // then fails too ("two SOI markers"). A new handle costs microseconds; a stale one, every
    // later picture of the connection.
    if (handle_) tjDestroy(handle_);
    handle_ = tjInitDecompress();
    ++resets_;
    return false;
}

namespace {

// The scanner takes stray start-marker bytes between two parts (FF D8 00 00) for a picture that
// then runs on into the next one. A real picture's start marker is followed by another marker at
// once; so the picture starts at the first start marker that is, and the stray bytes before it
// are dropped, rather than losing the good picture with them.
size_t VoidStart(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (size - at >= 4 && data[at] == 0xFF && data[at + 1] == 0xD8 &&
           (data[at + 2] != 0xFF || data[at + 3] == 0xD8)) {
        const uint8_t* p = data + at + 2;
        const uint8_t* const end = data + size - 1;
        while (p < end && !(p[0] == 0xFF && p[1] == 0xD8)) {
            p = static_cast<const uint8_t*>(std::memchr(p + 1, 0xFF, static_cast<size_t>(end - p - 1)));
            if (!p) return at;
        }
        if (p >= end) return at;
        at = static_cast<size_t>(p - data);
    }
    return at;
}

}  // namespace

bool JpegDecoder::Load(Bitmap24& bitmap, const uint8_t* data, size_t size) {
    if (!handle_) handle_ = tjInitDecompress();
    if (!handle_ || !data || size == 0 || size > ULONG_MAX) return false;
    const size_t skip = VoidStart(data, size);
    data += skip;
    size -= skip;
    int width = 0, height = 0, subsamp = -1, colorspace = -1;
    const int header = tjDecompressHeader3(handle_, data, static_cast<unsigned long>(size), &width, &height,
                                           &subsamp, &colorspace);
    // The header call also fails on a mere warning (extraneous bytes before a marker) and on
    // sampling factors it cannot name, although the picture decodes; in both cases it has read
    // size and colour space. Only a header it could not read leaves them unset. (Its error code
    // cannot tell: after a warning it says "warning" even for a real error.)
    if (header != 0 && (width <= 0 || height <= 0)) return Fail();
    switch (colorspace) {
        case TJCS_RGB:
        case TJCS_YCbCr:
        case TJCS_GRAY:  // converted to BGR by the decoder, so every frame is 24-bit
            break;
        default:  // CMYK, YCCK: four channels
            return false;
    }
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixels > maxPixels_ || pixels > kMaxPixelsPerByte * size) return false;

    bitmap.Resize(width, height);
    // Bottom-up rows into a bottom-up bitmap: the picture stands upright. A progressive picture
    // with hundreds of scans is a way to burn time, never a camera's picture.
    const int rc = tjDecompress2(handle_, data, static_cast<unsigned long>(size), bitmap.bits.data(), width,
                                 static_cast<int>(bitmap.Stride()), height, TJPF_BGR,
                                 TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS);
    if (rc == 0) return true;
    // TurboJPEG reports warnings (a truncated scan, extraneous bytes) as -1 too; such a picture is
    // still a picture. Either way the next picture gets a fresh handle.
    const bool warning = tjGetErrorCode(handle_) == TJERR_WARNING;
    Fail();
    return warning;
}

bool LoadJpegToBitmap(Bitmap24& bitmap, const uint8_t* data, size_t size) {
    JpegDecoder decoder;
    return decoder.Load(bitmap, data, size);
}

}  // namespace lnt
