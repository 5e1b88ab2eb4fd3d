/*
 * Tests for the scaler's index rule and for whole-bitmap scaling. Each table row gives a source
 * length, an output length and a flag, and pairs output indices with the source index that
 * SourceIndex must return. ScaleBitmap is then run on pictures made by Coordinates, in which every
 * pixel records its own column and row, so SrcX and SrcY show which source pixel each output pixel
 * was copied from. That result must agree with SourceIndex called with the same ratios and flag. A
 * last test checks that an unchanged size or an empty bitmap leaves the buffer alone.
 */
#include "camera/scaler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One table row: the expected source index for each listed output index, given the lengths and the
// flag. The rows fit round-half-to-even of out × src/dst, with one taken away under the enlarging
// rule and the result clamped at 0. For 320 -> 640, output 7 gives 3.5, which rounds to 4, then 3.
struct IndexCase {
    const char* name;
    int src, dst;
    bool enlarging;
    std::vector<std::pair<int, int>> outToSrc;  // output index -> source index
};

TEST(ScaleIndex, TablesOfTheRules) {
    const IndexCase cases[] = {
        {"320 -> 640, enlarging, ratio 0.5", 320, 640, true,
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 3}, {8, 3}, {9, 3}, {10, 4}, {11, 5}, {639, 319}}},
        {"240 -> 480 rows, enlarging", 240, 480, true,
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 3}, {8, 3}, {9, 3}, {10, 4}, {11, 5}, {479, 239}}},
        {"640 -> 320, reducing, ratio 2", 640, 320, false, {{0, 0}, {1, 2}, {100, 200}, {319, 638}}},
        {"800 -> 640, ratio 1.25: 2.5 -> 2, 7.5 -> 8", 800, 640, false,
         {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6}, {6, 8}, {7, 9}}},
        {"352 -> 320, ratio 1.1: 15 x 1.1 lies just above 16.5", 352, 320, false, {{15, 17}}},
        {"288 -> 240 rows, ratio 1.2", 288, 240, false,
         {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 10}}},
        {"800 -> 640 columns under the enlarging rule (height grows)", 800, 640, true, {{2, 1}}},
        {"160 -> 640: index 2 would be -1 and is clamped to 0", 160, 640, true,
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {639, 159}}},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The ratio is source over output length, so it is below 1 when enlarging. For 800 -> 640
        // it is 1.25, and output 6 gives 7.5, which rounds to 8.
        const double ratio = static_cast<double>(c.src) / c.dst;
        for (auto [out, src] : c.outToSrc)
            EXPECT_EQ(lnt::SourceIndex(out, ratio, c.enlarging, c.src), src) << "output index " << out;
    }
}

// A picture whose pixel at (x, y) encodes its own coordinates, so every copied pixel says where
// it came from.
lnt::Bitmap24 Coordinates(int w, int h) {
    lnt::Bitmap24 b;
    b.Resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Three bytes per pixel. The low and high bytes of x hold columns up to 65535, while
            // only the low byte of y is kept.
            uint8_t* p = b.TopRow(y) + x * 3;
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(x >> 8);
            p[2] = static_cast<uint8_t>(y);
        }
    return b;
}

int SrcX(const lnt::Bitmap24& b, int x, int y) { return b.TopRow(y)[x * 3] | b.TopRow(y)[x * 3 + 1] << 8; }
int SrcY(const lnt::Bitmap24& b, int x, int y) { return b.TopRow(y)[x * 3 + 2]; }

TEST(ScaleBitmap, WholePicturesFollowTheIndexRules) {
    const struct {
        int sw, sh, dw, dh;
    } cases[] = {{352, 288, 320, 240}, {800, 200, 640, 480}, {160, 120, 640, 480}, {320, 240, 640, 480}, {1280, 720, 640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        lnt::Bitmap24 b = Coordinates(c.sw, c.sh);
        lnt::ScaleBitmap(b, c.dw, c.dh);
        ASSERT_EQ(b.width, c.dw);
        ASSERT_EQ(b.height, c.dh);
        ASSERT_EQ(b.bits.size(), b.ImageSize());
        // One flag covers both axes. For 800x200 -> 640x480 the height grows, so columns also take
        // the enlarging rule even though the width shrinks.
        const bool enl = c.sh < c.dh || c.sw < c.dw;
        const double cr = static_cast<double>(c.sw) / c.dw, rr = static_cast<double>(c.sh) / c.dh;
        // Only every 7th row and every 5th column are checked, which keeps the loop short while
        // still covering both edges of each table pattern.
        for (int y = 0; y < c.dh; y += 7)
            for (int x = 0; x < c.dw; x += 5) {
                ASSERT_EQ(SrcX(b, x, y), lnt::SourceIndex(x, cr, enl, c.sw));
                // Masked with 0xFF because Coordinates keeps only the low byte of the row, and 288
                // source rows go past 255.
                ASSERT_EQ(SrcY(b, x, y), lnt::SourceIndex(y, rr, enl, c.sh) & 0xFF);
            }
    }
    // 800x200 -> 640x480: output column 2 takes source column 1 (enlarging rule applies to columns).
    lnt::Bitmap24 wide = Coordinates(800, 200);
    lnt::ScaleBitmap(wide, 640, 480);
    EXPECT_EQ(SrcX(wide, 2, 0), 1);
    // 352x288 -> 320x240: column 15 comes from source column 17.
    lnt::Bitmap24 cif = Coordinates(352, 288);
    lnt::ScaleBitmap(cif, 320, 240);
    EXPECT_EQ(SrcX(cif, 15, 0), 17);
}

TEST(ScaleBitmap, SameSizeOrEmptyIsLeftAlone) {
    lnt::Bitmap24 b = Coordinates(320, 240);
    const auto before = b.bits;
    const uint8_t* data = b.bits.data();
    lnt::ScaleBitmap(b, 320, 240);
    // An equal data pointer shows that the buffer was neither reallocated nor replaced when the
    // size did not change.
    EXPECT_EQ(b.bits.data(), data);
    EXPECT_EQ(b.bits, before);
    lnt::Bitmap24 empty;
    lnt::ScaleBitmap(empty, 320, 240);
    EXPECT_EQ(empty.width, 0);
    EXPECT_TRUE(empty.bits.empty());
}

}  // namespace
