// Speed of frame delivery at 640 x 480 with a frame file present: samples per second of an
// unthrottled graph (no reference clock: Lanternis -> Sample Grabber -> Null Renderer) against
// a plain loop that opens, reads and closes the same file and copies the same bytes. Prints
// both rates and their ratio; it asserts nothing.
#include <windows.h>

#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dshow/class_factory.h"
#include "filter/vcam.h"
#include "filter_test_support.h"
#include "graph_support.h"

using Microsoft::WRL::ComPtr;
using namespace lnt::test;

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

double PlainLoopRate(const std::string& path, double seconds) {
    std::vector<uint8_t> file(lnt::filter::kBmpHeaderSize + lnt::filter::ImageSize(640, 480));
    std::vector<uint8_t> sample(lnt::filter::ImageSize(640, 480));
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    long n = 0;
    do {
        HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD read = 0;
        ReadFile(f, file.data(), static_cast<DWORD>(file.size()), &read, nullptr);
        CloseHandle(f);
        std::memcpy(sample.data(), file.data() + 54, sample.size());
        ++n;
        QueryPerformanceCounter(&now);
    } while (Seconds(start, now) < seconds);
    return n / Seconds(start, now);
}

// The filter's own share: FillBuffer alone, into a sample of our own.
double FillBufferRate(CVCamStream* stream, double seconds) {
    FakeSample sample(lnt::filter::ImageSize(640, 480));
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    long n = 0;
    do {
        stream->FillBuffer(&sample);
        ++n;
        QueryPerformanceCounter(&now);
    } while (Seconds(start, now) < seconds);
    return n / Seconds(start, now);
}

// Samples per second while the graph runs for `seconds`; the graph is paused again afterwards
// (a paused renderer holds the streaming thread, so the next plain slice runs alone).
double GraphSlice(IMediaControl* control, SampleRecorder& recorder, double seconds) {
    control->Run();
    recorder.WaitForSamples(recorder.Count() + 5, 20000);  // flowing again
    LARGE_INTEGER start, end;
    size_t first = recorder.Count();
    QueryPerformanceCounter(&start);
    Sleep(static_cast<DWORD>(seconds * 1000));
    size_t last = recorder.Count();
    QueryPerformanceCounter(&end);
    control->Pause();
    return static_cast<double>(last - first) / Seconds(start, end);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 9.0;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int rc = 1;
    {
        FilterEnvironment env;
        env.res.SetText("640x480");
        env.path.SetText(ExeFolder() + "\\standin");
        HRESULT hr = S_OK;
        dshow::CUnknown* object = CVCam::CreateInstance(nullptr, &hr);
        ComPtr<IBaseFilter> source;
        if (object && SUCCEEDED(hr))
            object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
        else
            delete object;
        SampleRecorder recorder;
        CaptureGraph graph;
        if (!source || FAILED(hr = BuildCaptureGraph(source.Get(), &recorder, graph, false, false))) {
            std::fprintf(stderr, "could not build the graph: 0x%08lX\n", static_cast<unsigned long>(hr));
        } else {
            WriteFrameFileLikeLnt(FramePath(), MakeBmp(640, 480, 7));
            // The machine is shared: short slices, taken in turns, and medians of them.
            const int rounds = 9;
            const double slice = seconds / rounds;
            std::vector<double> plain, graphRates, fill, ratios, fillRatios;
            for (int i = 0; i < rounds; ++i) {
                double p1 = PlainLoopRate(FramePath(), slice / 2);
                double g = GraphSlice(graph.control.Get(), recorder, slice);
                double f = FillBufferRate(static_cast<CVCam*>(object)->Stream(), slice / 2);
                double p2 = PlainLoopRate(FramePath(), slice / 2);
                plain.push_back((p1 + p2) / 2);
                graphRates.push_back(g);
                fill.push_back(f);
                ratios.push_back(g / plain.back());
                fillRatios.push_back(f / plain.back());
            }
            graph.control->Stop();
            std::printf("frame delivery at 640x480, frame file present, %d rounds of %.2f s (medians)\n", rounds, slice);
            std::printf("  plain open/read/close/copy loop: %8.1f per second\n", Median(plain));
            std::printf("  unthrottled graph samples:       %8.1f per second\n", Median(graphRates));
            std::printf("  FillBuffer alone:                %8.1f per second\n", Median(fill));
            std::printf("  ratio graph/plain:               %8.3f\n", Median(ratios));
            std::printf("  ratio FillBuffer/plain:          %8.3f\n", Median(fillRatios));
            rc = 0;
        }
    }
    CoUninitialize();
    return rc;
}
