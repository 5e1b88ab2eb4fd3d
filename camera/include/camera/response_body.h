#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace lnt {

// What follows a 200 status line on its way to the frame scanner: the rest of the response header,
// then the body. The header's bytes pass on as they are (the scanner skips them); when the header
// announces chunked transfer coding, the body is de-chunked, so chunk-size lines never land inside
// a picture. Reader thread only; one per connection.
class ResponseBody {
public:
    using Sink = std::function<void(const uint8_t* data, size_t size)>;

    // A header that has not ended after this many bytes is no header we understand: everything
    // from there on passes on unchanged, as it always did.
    static constexpr size_t kMaxHeader = 64 * 1024;
    // Longest chunk-size line (size, extensions) and trailer line taken.
    static constexpr size_t kMaxChunkLine = 4096;

    explicit ResponseBody(Sink sink) : sink_(std::move(sink)) {}

    // Bytes received after the status line, in pieces of any size. Throws std::runtime_error on a
    // chunk framing that makes no sense: the stream cannot be trusted after it.
    void Feed(const uint8_t* data, size_t size);

    bool Chunked() const { return chunked_; }
    bool InBody() const { return state_ != State::Header; }

private:
    enum class State { Header, Identity, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Done };
    void HeaderLine();
    void ChunkSizeLine();

    Sink sink_;
    State state_ = State::Header;
    bool chunked_ = false;
    size_t headerBytes_ = 0;
    std::string line_;       // header, chunk-size or trailer line being collected, without LF
    uint64_t chunkLeft_ = 0;  // data bytes left in the current chunk
    bool sawCr_ = false;      // the CR after a chunk's data has come
};

}  // namespace lnt
