#pragma once

#include <vector>

#include "camera/bitmap24.h"

namespace lnt {

// Source index for output index i: R(i x ratio), where ratio is src / dst rounded to double, the
// product is exact and R rounds half to even. The enlarging rule subtracts 1 from every index
// above 1. Indexes are kept inside 0 .. src - 1 (small enlarging ratios would give -1).
int SourceIndex(int i, double ratio, bool enlarging, int srcSize);

// Brings bitmap to newWidth x newHeight by nearest neighbour. Does nothing when the bitmap is
// empty or already has that size. scratch holds the new picture while it is built; callers that
// scale every frame keep one to avoid an allocation per picture.
void ScaleBitmap(Bitmap24& bitmap, int newWidth, int newHeight, Bitmap24& scratch);
// The same sampling from src into dst (resized to newWidth x newHeight), src left as it is. A
// reader that keeps both pictures reuses their memory from frame to frame. src must not be empty.
void ScaleBitmapInto(const Bitmap24& src, Bitmap24& dst, int newWidth, int newHeight);
void ScaleBitmap(Bitmap24& bitmap, int newWidth, int newHeight);

}  // namespace lnt
