#pragma once

#include <cstdint>
#include <functional>

namespace lnt {

// A stream whose writes go to a handler: the network read writes every piece of received body
// into it, and the handler (the reader's ParseData) scans it. Position and size always read 0.
using TStreamDataEvent = std::function<int32_t(const void* buffer, int32_t count)>;

class TStreamParser {
public:
    TStreamParser(TStreamDataEvent onRead, TStreamDataEvent onWrite)
        : FOnRead(std::move(onRead)), FOnWrite(std::move(onWrite)) {}

    // Without a read handler the buffer stays untouched and the count comes back.
    int32_t Read(void* buffer, int32_t count) { return FOnRead ? FOnRead(buffer, count) : count; }
    int32_t Write(const void* buffer, int32_t count) { return FOnWrite ? FOnWrite(buffer, count) : count; }
    int64_t Seek(int64_t /*offset*/, int /*origin*/) { return 0; }

private:
    TStreamDataEvent FOnRead;
    TStreamDataEvent FOnWrite;
};

}  // namespace lnt
