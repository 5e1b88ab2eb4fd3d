#include "camera/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace lnt {

namespace {

// Rounds the exact value of i x ratio half to even. The double product alone may land exactly on
// a half when the true product lies just beside it (15 x 1.1 is just above 16.5); the fused
// multiply-add gives the rounding error of that product, which decides such ties.
long long RoundExactProduct(int i, double ratio) {
    const double x = static_cast<double>(i);
    const double p = x * ratio;
    const double err = std::fma(x, ratio, -p);
    const double fl = std::floor(p);
    if (p - fl == 0.5 && err != 0.0) return static_cast<long long>(err > 0 ? fl + 1 : fl);
    return static_cast<long long>(std::nearbyint(p));  // default rounding mode: half to even
}

}  // namespace

int SourceIndex(int i, double ratio, bool enlarging, int srcSize) {
    long long idx = RoundExactProduct(i, ratio);
    if (enlarging && i > 1) --idx;
    return static_cast<int>(std::clamp<long long>(idx, 0, srcSize - 1));
}

void ScaleBitmapInto(const Bitmap24& bitmap, Bitmap24& scratch, int newWidth, int newHeight) {
    const int srcW = bitmap.width, srcH = bitmap.height;
    const double colRatio = static_cast<double>(srcW) / newWidth;
    const double rowRatio = static_cast<double>(srcH) / newHeight;
    const bool enlarging = srcH < newHeight || srcW < newWidth;

    // Byte offsets of the source column of every output column, computed once per picture.
    std::vector<size_t> colOffset(static_cast<size_t>(newWidth));
    for (int x = 0; x < newWidth; ++x)
        colOffset[static_cast<size_t>(x)] = static_cast<size_t>(SourceIndex(x, colRatio, enlarging, srcW)) * 3;

    scratch.Resize(newWidth, newHeight);
    for (int y = 0; y < newHeight; ++y) {
        const uint8_t* src = bitmap.TopRow(SourceIndex(y, rowRatio, enlarging, srcH));
        uint8_t* dst = scratch.TopRow(y);
        for (int x = 0; x < newWidth; ++x, dst += 3) {
            const uint8_t* s = src + colOffset[static_cast<size_t>(x)];
            dst[0] = s[0];
            dst[1] = s[1];
            dst[2] = s[2];
        }
    }
}

void ScaleBitmap(Bitmap24& bitmap, int newWidth, int newHeight, Bitmap24& scratch) {
    if (bitmap.width <= 0 || bitmap.height <= 0 || newWidth <= 0 || newHeight <= 0) return;
    if (bitmap.width == newWidth && bitmap.height == newHeight) return;
    ScaleBitmapInto(bitmap, scratch, newWidth, newHeight);
    std::swap(bitmap, scratch);
}

void ScaleBitmap(Bitmap24& bitmap, int newWidth, int newHeight) {
    Bitmap24 scratch;
    ScaleBitmap(bitmap, newWidth, newHeight, scratch);
}

}  // namespace lnt
