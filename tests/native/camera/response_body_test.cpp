/*
 * Tests ResponseBody. It takes a raw HTTP response piece by piece and passes the header through
 * unchanged. When Transfer-Encoding ends in chunked, it removes the chunk framing, so the sink
 * sees the plain body. Pass cuts the input into pieces of any size, which puts a cut at every kind
 * of place: inside size lines, inside data, inside CRLFs. Chunked builds framed bodies to feed it.
 * Broken framing throws runtime_error, and a header with no end within kMaxHeader bytes is passed
 * on as it is.
 */
#include "camera/response_body.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Feeds text in pieces of piece bytes; returns what reached the sink.
std::string Pass(const std::string& text, size_t piece, bool* chunked = nullptr) {
    std::string out;
    // The sink appends every delivered byte. Chunked() is read only after the last Feed, once the
    // whole header has been seen.
    lnt::ResponseBody body([&](const uint8_t* d, size_t n) { out.append(reinterpret_cast<const char*>(d), n); });
    for (size_t off = 0; off < text.size(); off += piece)
        body.Feed(reinterpret_cast<const uint8_t*>(text.data()) + off, std::min(piece, text.size() - off));
    if (chunked) *chunked = body.Chunked();
    return out;
}

// body cut into chunks of chunkSize bytes (0: one chunk for all), with the last chunk and an
// empty trailer.
std::string Chunked(const std::string& body, size_t chunkSize, const std::string& extension = "") {
    std::string out;
    // A chunk size of 0 means one chunk for the whole body. With an empty body the loop never runs
    // and only the last chunk is written.
    if (chunkSize == 0) chunkSize = body.size();
    for (size_t off = 0; off < body.size(); off += chunkSize) {
        const size_t n = std::min(chunkSize, body.size() - off);
        char size[32];
        // %zx writes the size in lower-case hex: 4096 becomes 1000.
        std::snprintf(size, sizeof size, "%zx", n);
        out += size + extension + "\r\n" + body.substr(off, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Three multipart parts of about 5000 binary bytes each. The values cycle through 0 to 250, so CR,
// LF and zero bytes all occur inside the data.
const std::string kBody = [] {
    std::string b;
    for (int i = 0; i < 3; ++i) {
        b += "--myboundary\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8";
        for (int j = 0; j < 5000; ++j) b += static_cast<char>((j * 7 + i) % 251);
        b += "\xFF\xD9\r\n";
    }
    return b;
}();

TEST(ResponseBody, ChunkedBodiesComeOutWhole) {
    const std::string head = "Content-Type: multipart/x-mixed-replace;boundary=myboundary\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{100}, size_t{4096}, size_t{0}})
        for (size_t piece : {size_t{1}, size_t{3}, size_t{100}, size_t{65536}}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk) + ", pieces of " + std::to_string(piece));
            bool chunked = false;
            EXPECT_EQ(Pass(head + Chunked(kBody, chunk), piece, &chunked), head + kBody);
            EXPECT_TRUE(chunked);
        }
}

TEST(ResponseBody, HeaderRules) {
    const struct {
        const char* name;
        std::string head;
        bool chunked;
    } cases[] = {
        {"no transfer coding", "Content-Type: x\r\n\r\n", false},
        {"name and value in any case, blanks around", "transfer-ENCODING :  Chunked \r\n\r\n", true},
        {"chunked applied last", "Transfer-Encoding: gzip, chunked\r\n\r\n", true},
        {"chunked not last", "Transfer-Encoding: chunked, gzip\r\n\r\n", false},
        {"lines ended by LF alone", "Transfer-Encoding: chunked\n\n", true},
        {"a value that only contains the word", "X-Note: Transfer-Encoding: chunked\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = c.chunked ? Chunked(kBody, 100) : kBody;
        // chunked starts at the opposite of the expected value, so the check only passes if
        // Chunked() really reported it.
        bool chunked = !c.chunked;
        EXPECT_EQ(Pass(c.head + body, 100, &chunked), c.head + kBody);
        EXPECT_EQ(chunked, c.chunked);
    }
}

TEST(ResponseBody, ChunkDetails) {
    const std::string head = "Transfer-Encoding: chunked\r\n\r\n";
    // Extensions after the size, upper-case hex digits, leading zeros, a trailer field.
    EXPECT_EQ(Pass(head + Chunked("hello world", 5, ";name=value"), 2), head + "hello world");
    EXPECT_EQ(Pass(head + "00B\r\nhello world\r\n0\r\n\r\n", 4), head + "hello world");
    EXPECT_EQ(Pass(head + "5\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n", 3), head + "hello");
    // Everything after the last chunk is dropped.
    EXPECT_EQ(Pass(head + "5\r\nhello\r\n0\r\n\r\n\xFF\xD8 junk", 100), head + "hello");
}

TEST(ResponseBody, BrokenChunkFramingEndsTheStream) {
    const std::string head = "Transfer-Encoding: chunked\r\n\r\n";
    // Each body breaks the framing in one way: a size that is not hex, an empty size line, more
    // data than the size, junk after the size, a size of 17 hex digits, and 5000 digits with no
    // line end.
    for (const std::string& body : {std::string("zz\r\nhello\r\n"), std::string("\r\nhello"),
                                    std::string("5\r\nhello world\r\n"), std::string("5 x\r\nhello\r\n"),
                                    std::string("fffffffffffffffff\r\n"), std::string(5000, '1')}) {
        SCOPED_TRACE(body.substr(0, 20));
        EXPECT_THROW(Pass(head + body, 7), std::runtime_error);
    }
}

TEST(ResponseBody, AHeaderWithoutEndPassesEverythingOn) {
    // A header that finds no end within kMaxHeader bytes counts as no header at all. Everything,
    // including the chunked line after it, reaches the sink unchanged.
    const std::string endless = std::string(lnt::ResponseBody::kMaxHeader + 10, 'a') + "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n";
    EXPECT_EQ(Pass(endless, 1000), endless);
}

}  // namespace
