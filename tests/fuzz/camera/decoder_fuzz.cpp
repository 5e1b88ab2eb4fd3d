// One picture straight into the decoder wrapper; a picture that decodes must fill the bitmap
// exactly.
#include <cstddef>
#include <cstdint>

#include "camera/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lnt::JpegDecoder decoder(uint64_t{1} << 20);
    lnt::Bitmap24 bitmap;
    if (decoder.Load(bitmap, data, size) && bitmap.bits.size() != bitmap.ImageSize()) __builtin_trap();
    return 0;
}
