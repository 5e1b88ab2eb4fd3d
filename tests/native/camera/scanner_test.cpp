/*
 * Tests for FrameScanner, which cuts pictures that begin with FF D8 and end with FF D9 out of a
 * byte stream that arrives in pieces. Collector feeds each piece through ParseData and keeps a
 * copy of every picture passed to the scanner's handler, so a case compares the list of pictures.
 * Later tests check what ParseData returns for empty or negative counts, how the size cap given to
 * the constructor drops a picture that never ends, and that a handler that throws still leaves the
 * scanner outside a picture.
 */
#include "camera/frame_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Collector {
    std::vector<Bytes> pictures;
    // pictures is declared before scanner, so it exists before the handler, which captures this,
    // can be called. The handler appends a copy of each picture in the order it arrives.
    lnt::FrameScanner scanner{[this](const uint8_t* d, size_t n) { pictures.emplace_back(d, d + n); }};
    // Every piece must be reported as fully consumed: the count returned has to equal the piece's
    // size.
    void Feed(const Bytes& b) { EXPECT_EQ(scanner.ParseData(b.data(), static_cast<int32_t>(b.size())), static_cast<int32_t>(b.size())); }
};

struct ScanCase {
    const char* name;
    // Split points are chosen to cut markers in two, so the scanner must carry a pending FF from
    // one call into the next.
    std::vector<Bytes> pieces;  // fed one ParseData call each
    std::vector<Bytes> expected;
};

TEST(FrameScanner, MarkerRulesAcrossPieces) {
    const ScanCase cases[] = {
        {"header and boundary bytes before the first picture are dropped",
         {{'-', '-', 'b', '\r', '\n', 0xFF, 0xD8, 1, 2, 0xFF, 0xD9, 'x', 0xFF}},
         {{0xFF, 0xD8, 1, 2, 0xFF, 0xD9}}},
        {"start marker split between pieces",
         {{7, 0xFF}, {0xD8, 5, 0xFF, 0xD9}},
         {{0xFF, 0xD8, 5, 0xFF, 0xD9}}},
        {"end marker split between pieces",
         {{0xFF, 0xD8, 5, 0xFF}, {0xD9, 6}},
         {{0xFF, 0xD8, 5, 0xFF, 0xD9}}},
        {"one byte per piece",
         {{0xFF}, {0xD8}, {0xFF}, {0xD9}},
         {{0xFF, 0xD8, 0xFF, 0xD9}}},
        {"FF FF D8 starts a picture: the last FF counts",
         {{0xFF, 0xFF, 0xD8, 3, 0xFF, 0xD9}},
         {{0xFF, 0xD8, 3, 0xFF, 0xD9}}},
        {"a second start marker inside a picture is data",
         {{0xFF, 0xD8, 0xFF, 0xD8, 9, 0xFF, 0xD9}},
         {{0xFF, 0xD8, 0xFF, 0xD8, 9, 0xFF, 0xD9}}},
        {"the first end marker ends the picture (embedded thumbnail); the rest waits for FF D8",
         {{0xFF, 0xD8, 1, 0xFF, 0xD8, 2, 0xFF, 0xD9, 3, 0xFF, 0xD9, 4, 0xFF, 0xD8, 5, 0xFF, 0xD9}},
         {{0xFF, 0xD8, 1, 0xFF, 0xD8, 2, 0xFF, 0xD9}, {0xFF, 0xD8, 5, 0xFF, 0xD9}}},
        {"D8 right after the closing FF D9 starts nothing",
         {{0xFF, 0xD8, 0xFF, 0xD9, 0xD8, 1, 0xFF, 0xD9}},
         {{0xFF, 0xD8, 0xFF, 0xD9}}},
        {"FF D8 D9 is no end: the D9 follows D8, not FF",
         {{0xFF, 0xD8, 0xD9, 0xFF, 0xD9}},
         {{0xFF, 0xD8, 0xD9, 0xFF, 0xD9}}},
        {"empty pieces change nothing",
         {{0xFF}, {}, {0xD8}, {}, {0xFF, 0xD9}},
         {{0xFF, 0xD8, 0xFF, 0xD9}}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Collector for each case, so no half-read marker or open picture carries over
        // into the next case.
        Collector col;
        for (const Bytes& piece : c.pieces) col.Feed(piece);
        EXPECT_EQ(col.pictures, c.expected);
    }
}

TEST(FrameScanner, CountRules) {
    Collector col;
    const uint8_t b[] = {0xFF, 0xD8};
    // A zero count, a negative count or a null pointer all return 0 and must not start a picture.
    EXPECT_EQ(col.scanner.ParseData(b, 0), 0);
    EXPECT_EQ(col.scanner.ParseData(b, -5), 0);
    EXPECT_EQ(col.scanner.ParseData(nullptr, 0), 0);
    EXPECT_FALSE(col.scanner.InsidePicture());
    // The two bytes FF D8 are enough to enter a picture, even before any data follows.
    EXPECT_EQ(col.scanner.ParseData(b, 2), 2);
    EXPECT_TRUE(col.scanner.InsidePicture());
}

TEST(FrameScanner, PictureWithoutEndIsDroppedAtTheCapAndScanningResumes) {
    Collector col;
    // The second argument is the cap in bytes. Here it is 64, and 2 + 100 filler bytes go past it.
    lnt::FrameScanner small([&](const uint8_t* d, size_t n) { col.pictures.emplace_back(d, d + n); }, 64);
    const Bytes start = {0xFF, 0xD8};
    small.ParseData(start.data(), 2);
    const Bytes filler(100, 0x11);  // grows past 64 bytes without an end marker
    for (int i = 0; i < 10; ++i) small.ParseData(filler.data(), 10);
    EXPECT_FALSE(small.InsidePicture());
    // A capacity of 0 shows that the storage for the dropped picture is released, not just
    // emptied.
    EXPECT_EQ(small.CollectedCapacity(), 0u);
    // A D9 after the drop is no end marker; the next full picture is found.
    const Bytes rest = {0xFF, 0xD9, 0xFF, 0xD8, 7, 0xFF, 0xD9};
    // The leading FF D9 arrives outside a picture and is skipped. Only the following FF D8 … FF D9
    // is handed on.
    small.ParseData(rest.data(), static_cast<int32_t>(rest.size()));
    ASSERT_EQ(col.pictures.size(), 1u);
    EXPECT_EQ(col.pictures[0], (Bytes{0xFF, 0xD8, 7, 0xFF, 0xD9}));

    // A picture of exactly the cap still counts.
    lnt::FrameScanner exact([&](const uint8_t* d, size_t n) { col.pictures.emplace_back(d, d + n); }, 8);
    const Bytes eight = {0xFF, 0xD8, 1, 2, 3, 4, 0xFF, 0xD9};
    // Eight bytes with a cap of 8: a picture exactly as long as the cap is still delivered, so the
    // limit includes the cap itself.
    exact.ParseData(eight.data(), 8);
    EXPECT_EQ(col.pictures.size(), 2u);
}

TEST(FrameScanner, HandlerFailureStillEmptiesThePicture) {
    lnt::FrameScanner scanner([](const uint8_t*, size_t) { throw std::runtime_error("publish failed"); });
    const Bytes b = {0xFF, 0xD8, 0xFF, 0xD9};
    // The handler's exception passes out of ParseData, yet the scanner has already left the
    // picture.
    EXPECT_THROW(scanner.ParseData(b.data(), 4), std::runtime_error);
    EXPECT_FALSE(scanner.InsidePicture());
}

}  // namespace
