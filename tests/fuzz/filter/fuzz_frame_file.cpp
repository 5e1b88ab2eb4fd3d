// The pin's two reads, fed with any bytes: the placeholder (read whole into a buffer of its own
// size) and the frame file (header first, then the rest into the same buffer). Whatever the
// bytes, nothing may be read or written outside the buffer, and the pixels handed to a sample
// must lie inside it.
//
// Input: byte 0 width (1..32), byte 1 height (1..32), bytes 2..3 how much larger or smaller
// than header + picture the buffer is (-128..127 from byte 2, byte 3 unused), then the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/frame_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int width = 1 + data[0] % 32;
    const int height = 1 + data[1] % 32;
    const int slack = static_cast<int8_t>(data[2]);
    const uint8_t* file = data + 4;
    const size_t fileSize = size - 4;
    const size_t image = lnt::filter::ImageSize(width, height);
    const long wanted = static_cast<long>(lnt::filter::kBmpHeaderSize + image) + slack;
    const size_t capacity = wanted > 0 ? static_cast<size_t>(wanted) : 0;

    lnt::filter::PictureBuffer pb;
    if (!pb.Init(capacity, image)) return 0;
    std::vector<uint8_t> sample(image);

    // Placeholder: never more than the buffer holds.
    const size_t n = fileSize < capacity ? fileSize : capacity;
    if (n) std::memcpy(pb.Image(), file, n);
    pb.Accept(n);
    if (pb.Bits()) std::memcpy(sample.data(), pb.Bits(), pb.ImageBytes());

    // Frame file, as ReadFrameFile does it.
    const size_t headLength = fileSize < lnt::filter::kBmpHeaderSize ? fileSize : lnt::filter::kBmpHeaderSize;
    if (auto offset = pb.CheckFrame(file, headLength, fileSize)) {
        std::memcpy(pb.Image(), file, fileSize);
        pb.UseFrame(*offset);
    }
    if (pb.Bits()) std::memcpy(sample.data(), pb.Bits(), pb.ImageBytes());
    return 0;
}
