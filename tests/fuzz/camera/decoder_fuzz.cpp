// One picture straight into the decoder wrapper; a picture that decodes must fill the bitmap
// exactly, and a good picture must decode after it on the same decoder.
#include <cstddef>
#include <cstdint>

#include "camera/jpeg_decoder.h"
#include "good_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lnt::JpegDecoder decoder(uint64_t{1} << 20);  // one for the whole run, as a reader keeps one
    lnt::Bitmap24 bitmap;
    if (decoder.Load(bitmap, data, size) && bitmap.bits.size() != bitmap.ImageSize()) __builtin_trap();
    const auto& good = GoodPicture();
    if (!decoder.Load(bitmap, good.data(), good.size()) || bitmap.width != 16) __builtin_trap();
    return 0;
}
