// Picture path against bare TurboJPEG, and the scanner against memchr over the same bytes.
//   camera_bench --benchmark_filter=Picture   time per picture; divide by the Baseline rows
//   camera_bench --benchmark_filter=Scan      bytes per second of the scanner vs memchr
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/frame_file.h"
#include "camera/frame_scanner.h"
#include "camera/jpeg_decoder.h"
#include "camera/response_body.h"
#include "camera/scaler.h"

// Heap bytes in use through operator new (our buffers; TurboJPEG's own malloc is not counted).
namespace {
// Bytes currently allocated through the operator new below, and the highest value reached; the
// benchmarks reset the peak to the current use and report the difference.
std::atomic<size_t> g_inUse{0}, g_peak{0};
}  // namespace
// Allocates 16 extra bytes in front of each block to record the requested size for the matching
// delete; offsetting by 16 rather than by sizeof(size_t) keeps malloc's alignment for blocks that
// need up to 16 bytes.
void* operator new(size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    const size_t now = g_inUse += n;
    size_t peak = g_peak.load();
    // Raises the peak only when this allocation's total beats it; a failed exchange reloads peak
    // with the value another thread stored, and the loop retries while now is still higher.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + 16;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // this is the matching delete
// Steps back over the 16-byte header that operator new wrote, to find the recorded size and the
// pointer malloc returned.
void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    g_inUse -= *reinterpret_cast<size_t*>(base);
    std::free(base);
}
#pragma GCC diagnostic pop
// The sized form ignores its size argument, since the header already holds it, so both forms free
// through the same path.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a whole fixture file, as raw bytes, from the directory named by LNT_FIXTURES.
Bytes ReadFixture(const std::string& name) {
    std::ifstream f(std::string(LNT_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// One multipart part per picture, as a camera sends it.
Bytes MultipartStream(const Bytes& jpeg, int pictures) {
    Bytes s;
    // Each part is a boundary line, the content type, a content length equal to the picture's
    // size, a blank line, the JPEG bytes, then CRLF before the next boundary.
    const std::string head = "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(jpeg.size()) + "\r\n\r\n";
    for (int i = 0; i < pictures; ++i) {
        s.insert(s.end(), head.begin(), head.end());
        s.insert(s.end(), jpeg.begin(), jpeg.end());
        s.push_back('\r');
        s.push_back('\n');
    }
    return s;
}

// Maps a width argument to its fixture: 1280 and 352 each choose their own file, and every other
// width, 640 included, chooses the 640 x 480 picture.
const char* FixtureFor(int64_t width) {
    return width == 1280 ? "testsrc_1280x720.jpg" : width == 352 ? "testsrc_352x288.jpg" : "testsrc_640x480.jpg";
}

// Bare tjDecompress2 of the same picture into a buffer allocated once.
void BM_PictureBaseline(benchmark::State& state) {
    const Bytes jpeg = ReadFixture(FixtureFor(state.range(0)));
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    // The dimensions are read once, so the loop times only decoding; the output holds 3 bytes per
    // pixel with no row padding, because a pitch of 0 means width times 3.
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &ss, &cs);
    Bytes out(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
    for (auto _ : state) {
        // Bottom-up BGR rows, the row order and byte order of a 24-bit Windows bitmap.
        tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), w, 0, h, TJPF_BGR, TJFLAG_BOTTOMUP);
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(tj);
}

// The reader's whole path: 100-byte pieces -> response body -> scanner -> decoder -> scaler ->
// frame file.
void BM_PicturePipeline(benchmark::State& state) {
    const Bytes jpeg = ReadFixture(FixtureFor(state.range(0)));
    // The target keeps a 4:3 shape: a target width of 640 gives a height of 480, and 320 gives
    // 240.
    const int targetW = static_cast<int>(state.range(1)), targetH = targetW * 3 / 4;
    const bool writeFile = state.range(2) != 0;
    const Bytes stream = MultipartStream(jpeg, 1);
    const std::string path = std::string(P_tmpdir) + "/lnt_bench_frame.bmp";
    // The baseline is taken before the decoder, the bitmaps and the scanner exist, so peak_KiB
    // counts only what the picture path allocates.
    const size_t baseline = g_inUse.load();
    g_peak = baseline;
    lnt::JpegDecoder decoder;
    lnt::Bitmap24 decoded, scaled;
    int published = 0;
    lnt::FrameScanner scanner([&](const uint8_t* p, size_t n) {
        if (!decoder.Load(decoded, p, n)) return;
        const lnt::Bitmap24* frame = &decoded;
        // Scaling runs only when the decoded size differs from the target: 640 x 480 into 640 is
        // published as decoded, while 1280 x 720 into 640 is scaled to 640 x 480.
        if (decoded.width != targetW || decoded.height != targetH) {
            lnt::ScaleBitmapInto(decoded, scaled, targetW, targetH);
            frame = &scaled;
        }
        const lnt::Bitmap24& bitmap = *frame;
        // The file is rewritten whole for each picture, with the header first and then the
        // bitmap's pixel bytes.
        if (writeFile) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            const auto header = lnt::FrameFileHeader(bitmap);
            std::fwrite(header.data(), 1, header.size(), f);
            std::fwrite(bitmap.bits.data(), 1, bitmap.bits.size(), f);
            std::fclose(f);
        }
        ++published;
    });
    // The response body receives the HTTP header once, before timing starts; every iteration then
    // feeds the same one-picture stream in 100-byte pieces, so each part arrives split across many
    // calls.
    lnt::ResponseBody body([&](const uint8_t* p, size_t n) { scanner.ParseData(p, static_cast<int32_t>(n)); });
    static const char kHeader[] = "Content-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";
    body.Feed(reinterpret_cast<const uint8_t*>(kHeader), sizeof kHeader - 1);
    for (auto _ : state) {
        for (size_t off = 0; off < stream.size(); off += 100)
            body.Feed(stream.data() + off, std::min<size_t>(100, stream.size() - off));
    }
    // Each iteration carries exactly one picture, so any shortfall means a picture was dropped
    // along the path.
    if (published != static_cast<int>(state.iterations())) state.SkipWithError("pictures lost");
    // What one reader's picture path holds at most: scanner buffer, bitmap, scaler scratch.
    state.counters["peak_KiB"] = static_cast<double>(g_peak.load() - baseline) / 1024.0;
    // Removes the frame file left by the runs whose third argument is set.
    std::remove(path.c_str());
}

// Width of the source picture; target width; write the frame file.
BENCHMARK(BM_PictureBaseline)->Arg(640)->Arg(1280)->Arg(352)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PicturePipeline)
    ->Args({640, 640, 0})
    ->Args({640, 640, 1})
    ->Args({1280, 640, 0})
    ->Args({1280, 640, 1})
    ->Args({352, 320, 0})
    ->Args({640, 320, 0})
    ->Unit(benchmark::kMicrosecond);

// A picture bomb: a few hundred bytes whose frame header claims 8192 x 8192 (baseline) or 4096 x
// 4096 (progressive). Refused from its header; compare with the baseline's 640 x 480 decode.
Bytes Bomb(bool progressive) {
    Bytes jpeg;
    if (progressive) {
        // A 16 x 16 mid-grey picture, compressed progressively with 4:2:0 subsampling, gives a
        // small valid file to patch.
        const Bytes rgb(16 * 16 * 3, 128);
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, rgb.data(), 16, 0, 16, TJPF_RGB, &out, &size, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
        jpeg.assign(out, out + size);
        tjFree(out);
        tjDestroy(tj);
    } else {
        jpeg = ReadFixture("red_16x8.jpg");
    }
    const uint8_t sof = progressive ? 0xC2 : 0xC0;
    const int side = progressive ? 4096 : 8192;
    // Walks the marker segments from just after the start marker; each step skips the 2 marker
    // bytes plus the big-endian segment length, and the bound keeps bytes i through i+8 inside the
    // buffer.
    for (size_t i = 2; i + 9 < jpeg.size(); i += 2 + (static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]))
        if (jpeg[i] == 0xFF && jpeg[i + 1] == sof) {
            // In a frame header the height sits at offsets 5 and 6 and the width at 7 and 8;
            // writing side >> 8 and then 0 sets both to 32 x 256 = 8192, or 16 x 256 = 4096.
            jpeg[i + 5] = jpeg[i + 7] = static_cast<uint8_t>(side >> 8);
            jpeg[i + 6] = jpeg[i + 8] = 0;
            break;
        }
    return jpeg;
}

void BM_RefusedBomb(benchmark::State& state) {
    const Bytes jpeg = Bomb(state.range(0) != 0);
    lnt::JpegDecoder decoder;
    lnt::Bitmap24 bitmap;
    // The baseline is taken after the decoder and the bitmap exist, so peak_KiB is what refusing
    // the picture allocates.
    const size_t baseline = g_inUse.load();
    g_peak = baseline;
    for (auto _ : state)
        if (decoder.Load(bitmap, jpeg.data(), jpeg.size())) state.SkipWithError("bomb decoded");
    state.counters["bytes"] = static_cast<double>(jpeg.size());
    state.counters["peak_KiB"] = static_cast<double>(g_peak.load() - baseline) / 1024.0;
}
BENCHMARK(BM_RefusedBomb)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Twenty parts of the 640 x 480 picture give both scans enough bytes to time.
Bytes ScanBytes() { return MultipartStream(ReadFixture("testsrc_640x480.jpg"), 20); }

void BM_ScanMemchrBaseline(benchmark::State& state) {
    const Bytes s = ScanBytes();
    size_t found = 0;
    for (auto _ : state) {
        for (const uint8_t* p = s.data(), *end = p + s.size(); p < end;) {
            // Counts every 0xFF byte in the stream, as a speed reference for the scanner.
            auto* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
            if (!ff) break;
            ++found;
            p = ff + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_ScanFrameScanner(benchmark::State& state) {
    const Bytes s = ScanBytes();
    size_t pictures = 0;
    lnt::FrameScanner scanner([&](const uint8_t*, size_t) { ++pictures; });
    // The piece size per ParseData call: 100 bytes, as the pipeline feeds, or 65536 for large
    // reads.
    const size_t piece = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        for (size_t off = 0; off < s.size(); off += piece)
            scanner.ParseData(s.data() + off, static_cast<int32_t>(std::min(piece, s.size() - off)));
    }
    benchmark::DoNotOptimize(pictures);
    // Counts the whole stream once per iteration, as the memchr baseline does, so the two rates
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

BENCHMARK(BM_ScanMemchrBaseline);
BENCHMARK(BM_ScanFrameScanner)->Arg(100)->Arg(65536);

}  // namespace
