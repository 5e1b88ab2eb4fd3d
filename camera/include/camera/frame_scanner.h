#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lnt {

// Cuts JPEG pictures out of a camera's multipart body by their markers alone: everything from an
// FF D8 up to and including the next FF D9 is one picture. The multipart framing is never read.
// Reader thread only; one scanner per connection.
class FrameScanner {
public:
    // A picture from its start marker to its end marker. Exceptions thrown here leave ParseData.
    using PictureHandler = std::function<void(const uint8_t* data, size_t size)>;

    // A camera that never sends an end marker must not make us collect without bound: a picture
    // that grows past this is dropped and the scanner looks for the next start marker.
    static constexpr size_t kMaxPicture = size_t{16} << 20;

    explicit FrameScanner(PictureHandler onPicture, size_t maxPicture = kMaxPicture)
        : onPicture_(std::move(onPicture)), maxPicture_(maxPicture) {}

    // Scans one piece of body bytes; markers split between pieces are found. Returns 0 for a
    // count of 0 or less, else the count.
    int32_t ParseData(const void* buffer, int32_t count);

    bool InsidePicture() const { return !picture_.empty(); }
    size_t CollectedBytes() const { return picture_.size(); }
    size_t CollectedCapacity() const { return picture_.capacity(); }

private:
    void DropPicture();
    void FinishPicture();

    PictureHandler onPicture_;
    size_t maxPicture_;
    std::vector<uint8_t> picture_;  // empty: outside a picture; else begins with FF D8
    uint8_t prevByte_ = 0;          // last byte scanned, carried from one piece to the next
};

}  // namespace lnt
