/*
 * Splits an HTTP response, fed in pieces of any size, into header and body, and hands bytes to the
 * sink. The header goes through unchanged. The body goes through as received, or with its chunk
 * framing removed when the last Transfer-Encoding coding is chunked. State_ runs from Header to
 * Identity, or through ChunkSize, ChunkData and ChunkDataEnd repeatedly, then Trailer and Done.
 * Line_ holds a partial line across calls. Bad framing throws std::runtime_error out of Feed.
 */
#include "camera/response_body.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "camera/ascii_text.h"

namespace lnt {

namespace {

// Also strips a trailing CR, so a line ended by CR LF compares clean.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void Malformed(const char* what) { throw std::runtime_error(what); }

}  // namespace

void ResponseBody::HeaderLine() {
    std::string_view line = Trim(line_);
    const size_t colon = line.find(':');
    // A later Transfer-Encoding line overrides an earlier one.
    if (colon == std::string_view::npos || !EqualsNoCase(Trim(line.substr(0, colon)), "transfer-encoding")) return;
    // The codings are listed in the order applied; chunked, when present, is the last.
    std::string_view codings = line.substr(colon + 1);
    // With "gzip, chunked", only " chunked" is compared.
    const size_t comma = codings.rfind(',');
    if (comma != std::string_view::npos) codings.remove_prefix(comma + 1);
    chunked_ = EqualsNoCase(Trim(codings), "chunked");
}

void ResponseBody::ChunkSizeLine() {
    std::string_view line = Trim(line_);
    uint64_t size = 0;
    size_t digits = 0;
    for (; digits < line.size(); ++digits) {
        const int d = HexDigit(line[digits]);
        if (d < 0) break;
        // Refuses another digit once the value reaches 2^56, so the shift never loses bits;
        // leading zeros are unlimited.
        if (size >> 56) Malformed("chunk size too large");
        size = size << 4 | static_cast<unsigned>(d);
    }
    if (digits == 0) Malformed("no chunk size");
    const std::string_view rest = Trim(line.substr(digits));
    // "1a;ext=1" is accepted as 26, while "1a x" throws.
    if (!rest.empty() && rest.front() != ';') Malformed("bad chunk size");  // ';' begins extensions
    chunkLeft_ = size;
    // A zero-size chunk is the last one; trailer lines follow until an empty line.
    state_ = size == 0 ? State::Trailer : State::ChunkData;
}

void ResponseBody::Feed(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    while (p < end) {
        switch (state_) {
            case State::Header: {
                // Header bytes reach the sink unchanged, as before the header was read at all.
                const auto* lf = static_cast<const uint8_t*>(std::find(p, end, uint8_t{'\n'}));
                const uint8_t* stop = lf == end ? end : lf + 1;
                sink_(p, static_cast<size_t>(stop - p));
                headerBytes_ += static_cast<size_t>(stop - p);
                // Line_ omits the LF; a line split across calls is completed by later calls.
                line_.append(reinterpret_cast<const char*>(p), static_cast<size_t>((lf == end ? end : lf) - p));
                p = stop;
                if (lf != end) {
                    if (Trim(line_).empty()) {
                        state_ = chunked_ ? State::ChunkSize : State::Identity;
                    } else {
                        HeaderLine();
                    }
                    line_.clear();
                }
                // An oversized header stops header parsing, and the rest of the stream, including
                // any header bytes left, passes through as an identity body.
                if (state_ == State::Header && headerBytes_ > kMaxHeader) {
                    chunked_ = false;
                    state_ = State::Identity;
                    line_.clear();
                }
                break;
            }
            case State::Identity:
                sink_(p, static_cast<size_t>(end - p));
                p = end;
                break;
            case State::ChunkSize:
            case State::Trailer: {
                // Size and trailer lines never reach the sink.
                const auto* lf = std::find(p, end, uint8_t{'\n'});
                line_.append(reinterpret_cast<const char*>(p), static_cast<size_t>(lf - p));
                // Checked before looking for the LF, so a line spread over many calls is bounded
                // too.
                if (line_.size() > kMaxChunkLine) Malformed("chunk line too long");
                if (lf == end) {
                    p = end;
                    break;
                }
                p = lf + 1;
                if (state_ == State::ChunkSize) {
                    ChunkSizeLine();
                } else if (Trim(line_).empty()) {
                    state_ = State::Done;  // the last chunk and its trailer: the body is over
                }
                line_.clear();
                break;
            }
            case State::ChunkData: {
                // For example, with 10 bytes left in the chunk and 4 available, 4 are forwarded
                // and 6 remain.
                const size_t n = static_cast<size_t>(std::min<uint64_t>(chunkLeft_, static_cast<uint64_t>(end - p)));
                sink_(p, n);
                p += n;
                chunkLeft_ -= n;
                if (chunkLeft_ == 0) state_ = State::ChunkDataEnd;
                break;
            }
            case State::ChunkDataEnd:
                // CR LF ends a chunk's data; a bare LF is taken too.
                if (*p == '\r' && !sawCr_) {
                    sawCr_ = true;
                } else if (*p == '\n') {
                    sawCr_ = false;
                    state_ = State::ChunkSize;
                } else {
                    Malformed("chunk data longer than its size");
                }
                ++p;
                break;
            // Bytes after the end of the body are dropped.
            case State::Done:
                p = end;
                break;
        }
    }
}

}  // namespace lnt
