// lnt-capture: a video application in miniature, for the end-to-end tests, the main job and the
// figures. It opens a video input device the way ordinary capture programs do (system device
// enumerator, moniker, Capture Graph Builder into a Sample Grabber and a Null Renderer), and it
// carries the few window and process helpers those scripts need inside the wine prefix.
//
//   lnt-capture list
//       every video input device, one a line: friendly name, a tab, its filter's class identifier
//   lnt-capture capture --out DIR [--device NAME] [--seconds S] [--save-every N] [--save-max N]
//                       [--no-clock] [--lnt-exit-ms MS]
//       first lists the device's capabilities on an instance of its own and releases it, as
//       browsers do; then streams for S seconds; writes DIR/samples.csv (one line per sample)
//       and every Nth sample as DIR/sample-NNNNN.bmp; with --lnt-exit-ms waits that long after
//       releasing the filter for the process of the "TFormLNT" window to end, and reports it
//   lnt-capture wait-window CLASS MS        waits until a top-level window of CLASS exists
//   lnt-capture post CLASS MSG WPARAM LPARAM
//                                           posts a message to the first window of CLASS
//   lnt-capture rect TITLE                  prints "x y w h" of the client area of the top-level
//                                           window TITLE, in screen coordinates
//   lnt-capture stats                       prints the handle count and memory of the process of
//                                           the "TFormLNT" window: "handles N private B working B"
//   lnt-capture runwait MS PROGRAM [ARGS...]
//       runs a program and waits for it and for the processes it started (an NSIS uninstaller
//       copies itself to the temp folder and runs from there), at most MS; prints its exit code
//
// Exit codes: 0 done, 1 failure (a message says which step), 2 wrong usage, 3 time-out.
#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "common/unique_handle.h"

using Microsoft::WRL::ComPtr;

// MinGW's qedit.h declares the Sample Grabber's interfaces but not the two classes.
static const CLSID kClsidSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
static const CLSID kClsidNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

namespace {

using Handle = lnt::UniqueHandle<lnt::KernelHandleTraits>;

int Fail(const char* step, HRESULT hr) {
    std::fprintf(stderr, "lnt-capture: %s failed (hr=0x%08lX)\n", step, static_cast<unsigned long>(hr));
    return 1;
}

struct ComScope {
    HRESULT hr;
    ComScope() : hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

std::string Narrow(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// Calls fn(friendly name, moniker) for every video input device; stops when fn returns true.
template <typename Fn>
HRESULT ForEachVideoDevice(Fn fn) {
    ComPtr<ICreateDevEnum> devices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&devices));
    if (FAILED(hr)) return hr;
    ComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    if (hr != S_OK) return S_FALSE;  // S_FALSE: the category is empty
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        std::string name;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) name = Narrow(v.bstrVal);
            VariantClear(&v);
        }
        if (fn(name, moniker.Get())) return S_OK;
        moniker.Reset();
    }
    return S_FALSE;
}

int List() {
    ComScope com;
    if (FAILED(com.hr)) return Fail("CoInitializeEx", com.hr);
    HRESULT hr = ForEachVideoDevice([](const std::string& name, IMoniker* m) {
        std::string clsid;
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR) clsid = Narrow(v.bstrVal);
            VariantClear(&v);
        }
        std::printf("%s\t%s\n", name.c_str(), clsid.c_str());
        return false;
    });
    if (FAILED(hr)) return Fail("the system device enumerator", hr);
    return 0;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
    static uint32_t table[256];
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    });
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The test camera draws its picture number into the top eighth of every picture as 16 cells:
// cell 0 always white, cell 15 always black, cells 1..14 the number's bits, highest first.
// Returns -1 for a picture without such a band (the placeholder, for one).
int ReadStamp(const uint8_t* bits, int w, int h, int stride) {
    int band = h / 8, cellw = w / 16;
    int y0 = h - 1 - band / 2;  // bottom-up rows: picture row band/2 from the top
    int bitsv[16];
    for (int c = 0; c < 16; ++c) {
        int sum = 0, n = 0;
        for (int dy = -band / 4; dy <= band / 4; ++dy) {
            const uint8_t* row = bits + static_cast<size_t>(y0 + dy) * stride;
            for (int x = c * cellw + cellw / 4; x < (c + 1) * cellw - cellw / 4; ++x) {
                const uint8_t* px = row + x * 3;
                sum += (px[0] + 2 * px[1] + px[2]) / 4;
                ++n;
            }
        }
        int mean = n ? sum / n : 0;
        if (mean > 40 && mean < 215) return -1;  // neither black nor white: no band here
        bitsv[c] = mean >= 128;
    }
    if (bitsv[0] != 1 || bitsv[15] != 0) return -1;
    int v = 0;
    for (int c = 1; c < 15; ++c) v = (v << 1) | bitsv[c];
    return v;
}

double UnixNow() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (static_cast<double>(t) - 116444736000000000.0) / 1e7;
}

struct SampleRecord {
    int index;
    REFERENCE_TIME start, stop;
    double wall;
    long bytes;
    uint32_t crc;
    int stamp;
};

// Receives every sample on the graph's streaming thread.
class Grabber final : public ISampleGrabberCB {
public:
    Grabber(int w, int h, int saveEvery, int saveMax)
        : w_(w), h_(h), stride_((w * 3 + 3) & ~3), saveEvery_(saveEvery), saveMax_(saveMax) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of Capture(), longer than the graph that calls it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        double wall = UnixNow();
        if (!sample) return S_OK;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        long size = sample->GetSize();
        long image = static_cast<long>(stride_) * h_;
        long n = std::min(size, image);
        SampleRecord r{};
        r.wall = wall;
        r.bytes = n;
        sample->GetTime(&r.start, &r.stop);
        if (data && n > 0) {
            r.crc = Crc32(data, static_cast<size_t>(n));
            r.stamp = n == image ? ReadStamp(data, w_, h_, stride_) : -1;
        }
        std::lock_guard<std::mutex> lock(mu_);
        r.index = static_cast<int>(records_.size());
        records_.push_back(r);
        if (data && n == image && saveEvery_ > 0 && r.index % saveEvery_ == 0 &&
            static_cast<int>(saved_.size()) < saveMax_) {
            saved_.emplace_back(r.index, std::vector<uint8_t>(data, data + n));
        }
        count_.store(static_cast<int>(records_.size()));
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    int Count() const { return count_.load(); }

    bool Write(const std::string& dir) {
        std::lock_guard<std::mutex> lock(mu_);
        std::string csv = dir + "\\samples.csv";
        FILE* f = std::fopen(csv.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "index,start,stop,wall,bytes,crc,stamp\n");
        for (const auto& r : records_) {
            std::fprintf(f, "%d,%lld,%lld,%.6f,%ld,%08x,%d\n", r.index, static_cast<long long>(r.start),
                         static_cast<long long>(r.stop), r.wall, r.bytes, static_cast<unsigned>(r.crc), r.stamp);
        }
        bool ok = std::fclose(f) == 0;
        for (const auto& [index, pixels] : saved_) ok = WriteBmp(dir, index, pixels) && ok;
        return ok;
    }

private:
    bool WriteBmp(const std::string& dir, int index, const std::vector<uint8_t>& pixels) const {
        char name[64];
        std::snprintf(name, sizeof name, "\\sample-%05d.bmp", index);
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (!f) return false;
        BITMAPFILEHEADER fh{};
        BITMAPINFOHEADER ih{};
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof ih;
        fh.bfSize = fh.bfOffBits + static_cast<DWORD>(pixels.size());
        ih.biSize = sizeof ih;
        ih.biWidth = w_;
        ih.biHeight = h_;
        ih.biPlanes = 1;
        ih.biBitCount = 24;
        ih.biSizeImage = static_cast<DWORD>(pixels.size());
        bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1 &&
                  std::fwrite(pixels.data(), pixels.size(), 1, f) == 1;
        return std::fclose(f) == 0 && ok;
    }

    const int w_, h_, stride_, saveEvery_, saveMax_;
    std::mutex mu_;
    std::vector<SampleRecord> records_;
    std::vector<std::pair<int, std::vector<uint8_t>>> saved_;
    std::atomic<int> count_{0};
};

struct CaptureOptions {
    std::wstring device = L"Lanternis";
    std::string out;
    double seconds = 5;
    int saveEvery = 15;
    int saveMax = 40;
    bool noClock = false;
    int lntExitMs = -1;
};

// The process that owns lnt's main window, opened so its end can be awaited.
Handle OpenLntProcess() {
    HWND w = FindWindowA("TFormLNT", nullptr);
    if (!w) return Handle();
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return Handle(OpenProcess(SYNCHRONIZE, FALSE, pid));
}

HRESULT BindDevice(const std::wstring& device, ComPtr<IBaseFilter>& source) {
    HRESULT hr = ForEachVideoDevice([&](const std::string& name, IMoniker* m) {
        if (name != Narrow(device.c_str())) return false;
        HRESULT bind = m->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&source));
        if (FAILED(bind)) Fail("binding the device's moniker to its filter", bind);
        return true;
    });
    if (FAILED(hr)) {
        Fail("the system device enumerator", hr);
        return hr;
    }
    if (!source) {
        std::fprintf(stderr, "lnt-capture: no usable video input device named \"%s\"\n", Narrow(device.c_str()).c_str());
        return E_FAIL;
    }
    return S_OK;
}

// What a browser does before it opens a camera: a filter instance of its own, every capability
// record read until the filter says there are no more, and the instance released.
int ListCapabilities(const std::wstring& device) {
    ComPtr<IBaseFilter> probe;
    if (FAILED(BindDevice(device, probe))) return 1;
    ComPtr<IAMStreamConfig> config;
    ComPtr<IPin> pin;
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(probe->EnumPins(&pins)) && pins->Next(1, &pin, nullptr) == S_OK) pin.As(&config);
    if (!config) return Fail("IAMStreamConfig on the output pin", E_NOINTERFACE);
    int count = 0, size = 0;
    HRESULT hr = config->GetNumberOfCapabilities(&count, &size);
    if (FAILED(hr)) return Fail("GetNumberOfCapabilities", hr);
    int listed = 0;
    std::string sizes;
    for (int i = 0;; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        hr = config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps));
        if (hr != S_OK) break;
        if (i == 0 && mt->formattype == FORMAT_VideoInfo && mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
            char text[96];
            std::snprintf(text, sizeof text, "%ldx%ld every %lld", vih->bmiHeader.biWidth, vih->bmiHeader.biHeight,
                          static_cast<long long>(vih->AvgTimePerFrame));
            sizes = text;
        }
        CoTaskMemFree(mt->pbFormat);
        if (mt->pUnk) mt->pUnk->Release();
        CoTaskMemFree(mt);
        if (++listed > 1000) break;  // a filter that never says "no more"
    }
    std::printf("caps: %d of %d listed (%s), then 0x%08lX\n", listed, count, sizes.c_str(), static_cast<unsigned long>(hr));
    return 0;
}

int Capture(const CaptureOptions& o) {
    if (!CreateDirectoryA(o.out.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "lnt-capture: cannot create %s\n", o.out.c_str());
        return 1;
    }
    ComScope com;
    if (FAILED(com.hr)) return Fail("CoInitializeEx", com.hr);

    if (ListCapabilities(o.device) != 0) return 1;
    ComPtr<IBaseFilter> source;
    HRESULT hr = BindDevice(o.device, source);
    if (FAILED(hr)) return 1;

    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IBaseFilter> grabberFilter, sink;
    ComPtr<ISampleGrabber> grabber;
    if (FAILED(hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))))
        return Fail("creating the filter graph", hr);
    if (FAILED(hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder))))
        return Fail("creating the Capture Graph Builder", hr);
    if (FAILED(hr = builder->SetFiltergraph(graph.Get()))) return Fail("SetFiltergraph", hr);
    if (FAILED(hr = CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&grabberFilter))))
        return Fail("creating the Sample Grabber", hr);
    if (FAILED(hr = grabberFilter.As(&grabber))) return Fail("ISampleGrabber", hr);
    if (FAILED(hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&sink))))
        return Fail("creating the Null Renderer", hr);

    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_RGB24;
    want.formattype = FORMAT_VideoInfo;
    if (FAILED(hr = grabber->SetMediaType(&want))) return Fail("ISampleGrabber::SetMediaType", hr);
    grabber->SetBufferSamples(FALSE);
    grabber->SetOneShot(FALSE);

    if (FAILED(hr = graph->AddFilter(source.Get(), L"Camera"))) return Fail("adding the camera", hr);
    if (FAILED(hr = graph->AddFilter(grabberFilter.Get(), L"Sample Grabber"))) return Fail("adding the grabber", hr);
    if (FAILED(hr = graph->AddFilter(sink.Get(), L"Null Renderer"))) return Fail("adding the renderer", hr);
    if (FAILED(hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(),
                                          grabberFilter.Get(), sink.Get())))
        return Fail("RenderStream(PIN_CATEGORY_CAPTURE, MEDIATYPE_Video)", hr);

    AM_MEDIA_TYPE got{};
    if (FAILED(hr = grabber->GetConnectedMediaType(&got))) return Fail("GetConnectedMediaType", hr);
    int w = 0, h = 0;
    long long interval = 0;
    if (got.formattype == FORMAT_VideoInfo && got.pbFormat && got.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(got.pbFormat);
        w = vih->bmiHeader.biWidth;
        h = std::abs(vih->bmiHeader.biHeight);
        interval = vih->AvgTimePerFrame;
    }
    CoTaskMemFree(got.pbFormat);
    if (got.pUnk) got.pUnk->Release();
    if (w <= 0 || h <= 0) {
        std::fprintf(stderr, "lnt-capture: the connected type is not a video-info type\n");
        return 1;
    }
    std::printf("connected: %dx%d RGB24\n", w, h);
    std::printf("frame interval: %lld\n", interval);

    Grabber cb(w, h, o.saveEvery, o.saveMax);
    if (FAILED(hr = grabber->SetCallback(&cb, 0))) return Fail("ISampleGrabber::SetCallback", hr);
    if (o.noClock) {
        ComPtr<IMediaFilter> mf;
        if (SUCCEEDED(graph.As(&mf))) mf->SetSyncSource(nullptr);
    }

    ComPtr<IMediaControl> control;
    if (FAILED(hr = graph.As(&control))) return Fail("IMediaControl", hr);
    double t0 = UnixNow();
    if (FAILED(hr = control->Run())) return Fail("IMediaControl::Run", hr);
    std::printf("running: t0=%.6f\n", t0);
    std::fflush(stdout);
    DWORD total = static_cast<DWORD>(o.seconds * 1000);
    for (DWORD waited = 0; waited < total;) {
        DWORD step = std::min<DWORD>(1000, total - waited);
        Sleep(step);  // the stream runs on its own; this only paces the progress line
        waited += step;
        std::printf("progress: %.1f s, %d samples\n", waited / 1000.0, cb.Count());
        std::fflush(stdout);
    }
    Handle lnt = OpenLntProcess();
    control->Stop();
    double t1 = UnixNow();
    grabber->SetCallback(nullptr, 0);
    std::printf("stopped: t1=%.6f samples=%d\n", t1, cb.Count());
    if (!cb.Write(o.out)) {
        std::fprintf(stderr, "lnt-capture: writing into %s failed\n", o.out.c_str());
        return 1;
    }

    // Releasing every reference destroys the filter, which tells lnt it has gone.
    control.Reset();
    builder.Reset();
    grabber.Reset();
    grabberFilter.Reset();
    sink.Reset();
    source.Reset();
    graph.Reset();
    std::printf("released: t=%.6f\n", UnixNow());
    if (o.lntExitMs >= 0) {
        if (!lnt) {
            std::printf("lnt: not running while streaming\n");
        } else {
            DWORD r = WaitForSingleObject(lnt.get(), static_cast<DWORD>(o.lntExitMs));
            std::printf("lnt: %s\n", r == WAIT_OBJECT_0 ? "ended after the filter was released"
                                                        : "still running after the filter was released");
        }
    }
    std::fflush(stdout);
    return 0;
}

int WaitWindow(const char* cls, DWORD ms) {
    for (DWORD waited = 0;; waited += 50) {
        if (FindWindowA(cls, nullptr)) return 0;
        if (waited >= ms) break;
        Sleep(50);
    }
    std::fprintf(stderr, "lnt-capture: no window of class %s after %lu ms\n", cls, static_cast<unsigned long>(ms));
    return 3;
}

int Post(const char* cls, UINT msg, WPARAM wp, LPARAM lp) {
    HWND w = FindWindowA(cls, nullptr);
    if (!w) {
        std::fprintf(stderr, "lnt-capture: no window of class %s\n", cls);
        return 1;
    }
    return PostMessageA(w, msg, wp, lp) ? 0 : 1;
}

int Stats() {
    HWND w = FindWindowA("TFormLNT", nullptr);
    DWORD pid = 0;
    if (w) GetWindowThreadProcessId(w, &pid);
    Handle p(pid ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid) : nullptr);
    if (!p) {
        std::fprintf(stderr, "lnt-capture: lnt is not running\n");
        return 1;
    }
    DWORD handles = 0;
    GetProcessHandleCount(p.get(), &handles);
    PROCESS_MEMORY_COUNTERS_EX mem{};
    mem.cb = sizeof mem;
    GetProcessMemoryInfo(p.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem);
    std::printf("handles %lu private %llu working %llu\n", static_cast<unsigned long>(handles),
                static_cast<unsigned long long>(mem.PrivateUsage),
                static_cast<unsigned long long>(mem.WorkingSetSize));
    return 0;
}

int Rect(const char* title) {
    HWND w = FindWindowA(nullptr, title);
    RECT r;
    POINT origin{0, 0};
    // The client area: without a window manager nobody draws the frame around it.
    if (!w || !IsWindowVisible(w) || !GetClientRect(w, &r) || !ClientToScreen(w, &origin)) {
        std::fprintf(stderr, "lnt-capture: no visible window titled %s\n", title);
        return 1;
    }
    std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, r.right - r.left, r.bottom - r.top);
    return 0;
}

// Waits for every process in the snapshot whose parent is pid, and for theirs in turn.
bool WaitDescendants(DWORD pid, DWORD deadline) {
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return true;
    std::vector<DWORD> children;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap.get(), &pe); ok; ok = Process32NextW(snap.get(), &pe))
        if (pe.th32ParentProcessID == pid && pe.th32ProcessID != pid) children.push_back(pe.th32ProcessID);
    wchar_t sys[MAX_PATH];
    UINT sysLen = GetSystemDirectoryW(sys, MAX_PATH);
    for (DWORD child : children) {
        Handle p(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child));
        if (!p) continue;
        // Wine starts its desktop process on behalf of the first program that opens a window;
        // it lives on, so system programs are not waited for.
        wchar_t image[MAX_PATH];
        DWORD len = MAX_PATH;
        if (sysLen && QueryFullProcessImageNameW(p.get(), 0, image, &len) && len > sysLen &&
            _wcsnicmp(image, sys, sysLen) == 0)
            continue;
        DWORD now = GetTickCount();
        DWORD left = deadline > now ? deadline - now : 0;
        if (WaitForSingleObject(p.get(), left) != WAIT_OBJECT_0) return false;
        if (!WaitDescendants(child, deadline)) return false;
    }
    return true;
}

int RunWait(DWORD ms, int argc, wchar_t** argv) {
    std::wstring cmd;
    for (int i = 0; i < argc; ++i) {
        if (i) cmd += L' ';
        std::wstring a = argv[i];
        // An NSIS uninstaller reads "_?=DIR" only unquoted, up to the end of the line.
        bool quote = a.find_first_of(L" \t") != std::wstring::npos && a.rfind(L"_?=", 0) != 0;
        cmd += quote ? L"\"" + a + L"\"" : a;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "lnt-capture: cannot start %s (error %lu)\n", Narrow(cmd.c_str()).c_str(), GetLastError());
        return 1;
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    DWORD deadline = GetTickCount() + ms;
    if (WaitForSingleObject(process.get(), ms) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        std::fprintf(stderr, "lnt-capture: %s did not end within %lu ms\n", Narrow(cmd.c_str()).c_str(), static_cast<unsigned long>(ms));
        return 3;
    }
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    if (!WaitDescendants(pi.dwProcessId, deadline)) {
        std::fprintf(stderr, "lnt-capture: a process started by %s did not end in time\n", Narrow(cmd.c_str()).c_str());
        return 3;
    }
    std::printf("exit code %lu\n", static_cast<unsigned long>(code));
    return code == 0 ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: lnt-capture list | capture --out DIR [--device NAME] [--seconds S] [--save-every N]"
                 " [--save-max N] [--no-clock] [--lnt-exit-ms MS] | wait-window CLASS MS |"
                 " post CLASS MSG WPARAM LPARAM | rect TITLE | stats | runwait MS PROGRAM [ARGS...]\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 4096);
    if (argc < 2) return Usage();
    std::vector<std::string> a;
    for (int i = 0; i < argc; ++i) a.push_back(Narrow(argv[i]));
    const std::string& cmd = a[1];
    if (cmd == "list") return List();
    if (cmd == "wait-window" && argc == 4) return WaitWindow(a[2].c_str(), std::strtoul(a[3].c_str(), nullptr, 10));
    if (cmd == "post" && argc == 6)
        return Post(a[2].c_str(), static_cast<UINT>(std::strtoul(a[3].c_str(), nullptr, 0)),
                    static_cast<WPARAM>(std::strtoull(a[4].c_str(), nullptr, 0)),
                    static_cast<LPARAM>(std::strtoll(a[5].c_str(), nullptr, 0)));
    if (cmd == "rect" && argc == 3) return Rect(a[2].c_str());
    if (cmd == "stats" && argc == 2) return Stats();
    if (cmd == "runwait" && argc >= 4) return RunWait(std::strtoul(a[2].c_str(), nullptr, 10), argc - 3, argv + 3);
    if (cmd != "capture") return Usage();
    CaptureOptions o;
    for (int i = 2; i < argc; ++i) {
        auto next = [&]() -> const std::string& {
            static const std::string none;
            return i + 1 < argc ? a[++i] : none;
        };
        if (a[i] == "--out") o.out = next();
        else if (a[i] == "--device" && i + 1 < argc) o.device = argv[++i];
        else if (a[i] == "--seconds") o.seconds = std::atof(next().c_str());
        else if (a[i] == "--save-every") o.saveEvery = std::atoi(next().c_str());
        else if (a[i] == "--save-max") o.saveMax = std::atoi(next().c_str());
        else if (a[i] == "--no-clock") o.noClock = true;
        else if (a[i] == "--lnt-exit-ms") o.lntExitMs = std::atoi(next().c_str());
        else return Usage();
    }
    if (o.out.empty() || o.seconds <= 0) return Usage();
    return Capture(o);
}
