#include "camera/jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>
#include <new>

namespace lnt {

JpegDecoder::JpegDecoder(uint64_t maxPixels) : handle_(tjInitDecompress()), maxPixels_(maxPixels) {}

JpegDecoder::~JpegDecoder() {
    if (handle_) tjDestroy(handle_);
}

bool JpegDecoder::Load(Bitmap24& bitmap, const uint8_t* data, size_t size) {
    if (!handle_ || !data || size == 0 || size > ULONG_MAX) return false;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(handle_, data, static_cast<unsigned long>(size), &width, &height, &subsamp,
                            &colorspace) != 0)
        return false;
    switch (colorspace) {
        case TJCS_RGB:
        case TJCS_YCbCr:
        case TJCS_GRAY:  // converted to BGR by the decoder, so every frame is 24-bit
            break;
        default:  // CMYK, YCCK: four channels
            return false;
    }
    if (width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > maxPixels_)
        return false;

    bitmap.Resize(width, height);
    // Bottom-up rows into a bottom-up bitmap: the picture stands upright.
    const int rc = tjDecompress2(handle_, data, static_cast<unsigned long>(size), bitmap.bits.data(), width,
                                 static_cast<int>(bitmap.Stride()), height, TJPF_BGR, TJFLAG_BOTTOMUP);
    // TurboJPEG reports warnings (a truncated scan, extraneous bytes) as -1 too; such a picture is
    // still a picture.
    return rc == 0 || tjGetErrorCode(handle_) == TJERR_WARNING;
}

bool LoadJpegToBitmap(Bitmap24& bitmap, const uint8_t* data, size_t size) {
    JpegDecoder decoder;
    return decoder.Load(bitmap, data, size);
}

}  // namespace lnt
