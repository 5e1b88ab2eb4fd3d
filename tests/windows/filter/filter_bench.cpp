// What a video application pays for the live camera at 640 x 480, and how fresh its pictures are.
// Prints, asserts nothing:
//  - CPU time of this process per delivered sample while the filter streams 15 samples a second
//    into a sink that takes them as they come (graph with its clock), against a plain loop that
//    opens, reads, closes and copies the same frame file 15 times a second; slices taken in turns;
//  - the delay from a new frame file (written the way lnt writes it) to the first sample that
//    carries its picture, median and 95th percentile.
#include <windows.h>

#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter/vcam.h"
#include "filter_test_support.h"
#include "graph_support.h"
#include "sink_filter.h"

using Microsoft::WRL::ComPtr;
using namespace lnt::test;

namespace {

constexpr REFERENCE_TIME kPeriod = 666666;  // 15 a second

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// CPU per iteration (ms) of the plain loop, 15 iterations a second for `seconds`.
double PlainLoopCpuPerFrame(const std::string& path, double seconds) {
    std::vector<uint8_t> file(lnt::filter::kBmpHeaderSize + lnt::filter::ImageSize(640, 480));
    std::vector<uint8_t> sample(lnt::filter::ImageSize(640, 480));
    const REFERENCE_TIME start = SteadyNow(), cpu0 = ProcessCpuTime();
    const long frames = static_cast<long>(seconds * 15);
    for (long n = 0; n < frames; ++n) {
        const REFERENCE_TIME due = start + n * kPeriod;
        const REFERENCE_TIME now = SteadyNow();
        if (due > now) Sleep(static_cast<DWORD>((due - now + 9999) / 10000));
        HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD read = 0;
        ReadFile(f, file.data(), static_cast<DWORD>(file.size()), &read, nullptr);
        CloseHandle(f);
        std::memcpy(sample.data(), file.data() + 54, sample.size());
    }
    return static_cast<double>(ProcessCpuTime() - cpu0) / 1e4 / static_cast<double>(frames);
}

// CPU per delivered sample (ms) while the graph runs for `seconds`.
double GraphCpuPerSample(IMediaControl* control, TakeAllSink* sink, double seconds, double* rate) {
    control->Run();
    sink->WaitForCount(sink->Count() + 2, 20000);  // flowing
    const size_t first = sink->Count();
    const REFERENCE_TIME wall0 = SteadyNow(), cpu0 = ProcessCpuTime();
    Sleep(static_cast<DWORD>(seconds * 1000));
    const size_t last = sink->Count();
    const REFERENCE_TIME cpu = ProcessCpuTime() - cpu0, wall = SteadyNow() - wall0;
    control->Stop();
    *rate = static_cast<double>(last - first) * 1e7 / static_cast<double>(wall);
    return static_cast<double>(cpu) / 1e4 / static_cast<double>(std::max<size_t>(last - first, 1));
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 80.0;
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
        ComPtr<IGraphBuilder> graph;
        ComPtr<IMediaControl> control;
        TakeAllSink* sink = TakeAllSink::Create();
        ComPtr<IBaseFilter> sinkFilter;
        sinkFilter.Attach(sink);
        ComPtr<IPin> out;
        if (source) hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
        if (source && SUCCEEDED(hr)) hr = graph->AddFilter(source.Get(), L"Lanternis");
        if (source && SUCCEEDED(hr)) hr = graph->AddFilter(sinkFilter.Get(), L"Sink");
        if (source && SUCCEEDED(hr)) hr = source->FindPin(L"Camera Out", &out);
        if (source && SUCCEEDED(hr)) hr = graph->ConnectDirect(out.Get(), sink->Input(), nullptr);
        if (source && SUCCEEDED(hr)) hr = graph.As(&control);
        if (!source || FAILED(hr)) {
            std::fprintf(stderr, "could not build the graph: 0x%08lX\n", static_cast<unsigned long>(hr));
        } else {
            WriteFrameFileLikeLnt(FramePath(), MakeBmp(640, 480, 7));
            // The machine is shared: slices taken in turns, and medians of them.
            const int rounds = 3;
            const double slice = seconds * 3 / 8 / rounds;
            std::vector<double> plain, graphCpu, rates;
            for (int i = 0; i < rounds; ++i) {
                double rate = 0;
                double g = GraphCpuPerSample(control.Get(), sink, slice, &rate);
                double p = PlainLoopCpuPerFrame(FramePath(), slice);
                graphCpu.push_back(g);
                plain.push_back(p);
                rates.push_back(rate);
            }

            // Freshness: a new picture every 211 ms (out of step with the samples), each one
            // told apart by the first byte of its pixels.
            sink->Clear();
            control->Run();
            sink->WaitForCount(2, 20000);
            struct Write {
                int firstByte;
                REFERENCE_TIME at;
            };
            std::vector<Write> writes;
            const REFERENCE_TIME end = SteadyNow() + static_cast<REFERENCE_TIME>(seconds / 4 * 1e7);
            for (int k = 1; SteadyNow() < end; ++k) {
                const uint8_t seed = static_cast<uint8_t>(k % 200 + 10);
                WriteFrameFileLikeLnt(FramePath(), MakeBmp(640, 480, seed));
                writes.push_back({static_cast<uint8_t>(seed * 37u), SteadyNow()});
                Sleep(211);
            }
            Sleep(300);
            control->Stop();
            const auto arrivals = sink->Arrivals();
            std::vector<double> delays;
            for (size_t w = 0; w < writes.size(); ++w) {
                const REFERENCE_TIME until = w + 1 < writes.size() ? writes[w + 1].at : INT64_MAX;
                for (const Arrival& a : arrivals) {
                    if (a.at >= writes[w].at && a.at < until && a.firstByte == writes[w].firstByte) {
                        delays.push_back(static_cast<double>(a.at - writes[w].at) / 1e4);
                        break;
                    }
                }
            }

            // Wine counts process time in 10 ms ticks: the means over all rounds are the figures.
            auto mean = [](const std::vector<double>& v) {
                double sum = 0;
                for (double x : v) sum += x;
                return sum / static_cast<double>(v.size());
            };
            std::printf("live delivery at 640x480, frame file present, %d rounds of %.1f s each\n", rounds, slice);
            std::printf("  samples per second into a take-all sink: %6.2f (median)\n", Median(rates));
            std::printf("  CPU per delivered sample:                %6.3f ms (mean)\n", mean(graphCpu));
            std::printf("  CPU per plain open/read/copy at 15/s:    %6.3f ms (mean)\n", mean(plain));
            std::printf("  ratio sample/plain:                      %6.2f\n", mean(graphCpu) / mean(plain));
            if (!delays.empty()) {
                std::printf("  new frame file -> first sample with it:  median %5.1f ms, p95 %5.1f ms (%zu of %zu pictures)\n",
                            Median(delays), Percentile(delays, 0.95), delays.size(), writes.size());
            }
            rc = 0;
        }
    }
    CoUninitialize();
    return rc;
}
