#include "camera/frame_scanner.h"

#include <cstring>

namespace lnt {

namespace {
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
// Collecting reuses the buffer of the previous picture; only an unusually large one is given back.
constexpr size_t kKeptCapacity = size_t{4} << 20;
}  // namespace

void FrameScanner::DropPicture() {
    picture_.clear();
    picture_.shrink_to_fit();
}

void FrameScanner::FinishPicture() {
    struct Reset {  // the picture is gone afterwards, whatever the handler does
        std::vector<uint8_t>& v;
        ~Reset() {
            v.clear();
            if (v.capacity() > kKeptCapacity) v.shrink_to_fit();
        }
    } reset{picture_};
    if (onPicture_) onPicture_(picture_.data(), picture_.size());
}

int32_t FrameScanner::ParseData(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    const uint8_t* const end = p + count;
    while (p < end) {
        if (picture_.empty()) {
            if (prevByte_ == kMarker && *p == kStartOfImage) {
                picture_.push_back(kMarker);
                picture_.push_back(kStartOfImage);
                prevByte_ = *p++;
                continue;
            }
            // Between pictures only an FF can matter: skip to the next one.
            auto* ff = static_cast<const uint8_t*>(std::memchr(p, kMarker, static_cast<size_t>(end - p)));
            if (!ff) {
                prevByte_ = end[-1];
                break;
            }
            prevByte_ = kMarker;
            p = ff + 1;
        } else {
            if (prevByte_ == kMarker && *p == kEndOfImage) {
                prevByte_ = *p++;
                if (picture_.size() + 1 > maxPicture_) {
                    DropPicture();
                    continue;
                }
                picture_.push_back(kEndOfImage);
                FinishPicture();
                continue;
            }
            // Take everything up to and including the next FF in one append.
            auto* ff = static_cast<const uint8_t*>(std::memchr(p, kMarker, static_cast<size_t>(end - p)));
            const uint8_t* stop = ff ? ff + 1 : end;
            const size_t n = static_cast<size_t>(stop - p);
            prevByte_ = stop[-1];
            if (picture_.size() + n > maxPicture_) {
                DropPicture();
            } else {
                picture_.insert(picture_.end(), p, stop);
            }
            p = stop;
        }
    }
    return count;
}

}  // namespace lnt
