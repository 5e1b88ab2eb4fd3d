// A small picture every decoder must take after any input: the fuzz targets check that nothing an
// input did leaves the decoder unable to decode the next good picture of the connection.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <vector>

inline const std::vector<uint8_t>& GoodPicture() {
    static const std::vector<uint8_t> jpeg = [] {
        std::vector<uint8_t> rgb(16 * 16 * 3, 200);
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, rgb.data(), 16, 0, 16, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
        std::vector<uint8_t> bytes(out, out + size);
        tjFree(out);
        tjDestroy(tj);
        return bytes;
    }();
    return jpeg;
}
