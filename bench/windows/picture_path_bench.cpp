// The picture path inside lnt for a Windows build: the reader's 100-byte pieces -> response body
// -> scanner -> decoder -> scaler (-> frame file), time per picture against a bare tjDecompress2
// of the same picture in the same process. Under qemu-i386 absolute times are the emulator's,
// so only the ratios say something about the build. Prints figures; asserts nothing.
//   picture_path_bench.exe [seconds per row, default 2; the whole run takes about 1.5 x that per row]
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/frame_file.h"
#include "camera/frame_scanner.h"
#include "camera/jpeg_decoder.h"
#include "camera/response_body.h"
#include "camera/scaler.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The directory comes from the LNT_FIXTURES macro. A file that cannot be opened yields an empty
// vector, which main reports as a missing fixture.
Bytes ReadFixture(const std::string& name) {
    std::ifstream f(std::string(LNT_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Calls step until the time is up; seconds per call.
template <class Step>
double PerCall(Step step, double seconds) {
    // The do-while runs step at least once, so n is never 0, even for a slice of 0 seconds.
    // Elapsed time includes the clock reads. Example: 3 calls taking 0.6 s in all give 0.2 s per
    // call.
    const auto start = Clock::now();
    long n = 0;
    double elapsed = 0;
    do {
        step();
        ++n;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed / static_cast<double>(n);
}

// Takes a copy so the caller's order survives the sort. It picks the upper middle value: with the
// 5 entries of a row, index 2, the third smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Members are built in declaration order. The scanner is built before body, whose sink calls it,
// and the decoder and bitmaps that Publish uses exist before either.
struct Pipeline {
    lnt::JpegDecoder decoder;
    lnt::Bitmap24 decoded, scaled;
    int targetW, targetH;
    bool writeFile;
    std::string path;
    int published = 0;
    Bytes stream;
    lnt::FrameScanner scanner;
    lnt::ResponseBody body;

    // targetH keeps 4:3, so 640 gives 480 and 320 gives 240.
    Pipeline(const Bytes& jpeg, int w, bool file)
        : targetW(w), targetH(w * 3 / 4), writeFile(file),
          scanner([this](const uint8_t* p, size_t n) { Publish(p, n); }),
          body([this](const uint8_t* p, size_t n) { scanner.ParseData(p, static_cast<int32_t>(n)); }) {
        // One multipart part: boundary, part headers, the JPEG and a closing CR LF. The scanner
        // cuts only from FF D8 to FF D9, so the text around the picture is skipped. Each Picture()
        // feeds this same part again.
        const std::string head = "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 std::to_string(jpeg.size()) + "\r\n\r\n";
        stream.assign(head.begin(), head.end());
        stream.insert(stream.end(), jpeg.begin(), jpeg.end());
        stream.push_back('\r');
        stream.push_back('\n');
        const char* tmp = std::getenv("TEMP");
        path = std::string(tmp ? tmp : ".") + "\\lnt_bench_frame.bmp";
        // Fed once, outside any timing, so the response header is over before the first Picture().
        // It names no chunked coding, so later bytes reach the scanner as they are. sizeof - 1
        // leaves out the terminating zero.
        static const char kHeader[] = "Content-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";
        body.Feed(reinterpret_cast<const uint8_t*>(kHeader), sizeof kHeader - 1);
    }
    // Removes the frame file. In rows that never write it, the failed remove is simply ignored.
    ~Pipeline() { std::remove(path.c_str()); }

    void Publish(const uint8_t* p, size_t n) {
        // A picture that fails to decode is not counted. A slice with no published picture makes
        // main return 1.
        if (!decoder.Load(decoded, p, n)) return;
        const lnt::Bitmap24* frame = &decoded;
        // In the 640 rows the decoded picture already matches the target and is used directly. In
        // the 320 row it is sampled into scaled, whose memory is reused on every picture.
        if (decoded.width != targetW || decoded.height != targetH) {
            lnt::ScaleBitmapInto(decoded, scaled, targetW, targetH);
            frame = &scaled;
        }
        // "wb" truncates, so each picture rewrites the whole file: the 54-byte header, then the
        // rows as Bitmap24 keeps them.
        if (writeFile) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            const auto header = lnt::FrameFileHeader(*frame);
            std::fwrite(header.data(), 1, header.size(), f);
            std::fwrite(frame->bits.data(), 1, frame->bits.size(), f);
            std::fclose(f);
        }
        ++published;
    }
    void Picture() {
        // 100-byte pieces, as the reader delivers them; the last piece carries the remainder, e.g.
        // 50 bytes for a 1150-byte stream. Markers split across pieces are found by the scanner.
        for (size_t off = 0; off < stream.size(); off += 100)
            body.Feed(stream.data() + off, std::min<size_t>(100, stream.size() - off));
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 seconds; PerCall still runs each step once.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const Bytes jpeg = ReadFixture("testsrc_640x480.jpg");
    if (jpeg.empty()) {
        std::fprintf(stderr, "fixture testsrc_640x480.jpg not found under %s\n", LNT_FIXTURES);
        return 1;
    }
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    // The header supplies the size for the output buffer: 3 bytes per pixel, no row padding,
    // because pitch 0 below means width times 3. Bottom-up BGR gives the same layout the decoder
    // writes into a Bitmap24.
    tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &ss, &cs);
    Bytes out(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
    auto bare = [&] {
        tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.data(), w, 0, h, TJPF_BGR,
                      TJFLAG_BOTTOMUP);
    };

    struct Row {
        const char* what;
        int target;
        bool file;
        std::vector<double> times, ratios;
    };
    Row rows[] = {
        {"640 x 480 at the target size", 640, false, {}, {}},
        {"640 x 480 at the target size, frame file rewritten", 640, true, {}, {}},
        {"640 x 480 -> 320 x 240 (scaler)", 320, false, {}, {}},
    };
    // The machine is shared: short slices in turns, each row against the baseline slice next to it.
    const int rounds = 5;
    // Each row takes slice / 2 for its baseline plus slice for the path in every round, so 1.5 x
    // seconds per row overall. Default 2 s: slice 0.4 s, baseline 0.2 s, path 0.4 s.
    const double slice = seconds / rounds;
    std::vector<double> bareTimes;
    int status = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Row& r : rows) {
            const double b = PerCall(bare, slice / 2);
            // Built per slice outside the timing, but its first picture allocates the bitmaps
            // inside the timed slice.
            Pipeline p(jpeg, r.target, r.file);
            const double t = PerCall([&] { p.Picture(); }, slice);
            if (p.published == 0) status = 1;
            bareTimes.push_back(b);
            r.times.push_back(t);
            // Each ratio uses the baseline measured just before it, so load changes between rounds
            // cancel out. The report takes the median of these ratios, not the ratio of medians.
            r.ratios.push_back(t / b);
        }
    }
    tjDestroy(tj);
    // sizeof(void*) * 8 prints 32 or 64.
    std::printf("figure: picture path of this %d-bit build at 640x480, time per picture against a bare "
                "tjDecompress2 (%.0f us), medians of %d rounds\n",
                static_cast<int>(sizeof(void*) * 8), Median(bareTimes) * 1e6, rounds);
    for (const Row& r : rows)
        std::printf("  %-52s %8.0f us   ratio %.2f\n", r.what, Median(r.times) * 1e6, Median(r.ratios));
    if (status) std::printf("  a picture did not come out of the path\n");
    return status;
}
