// LNTdx.dll as applications meet it: its exports, its registration among the video input
// devices, and a real capture graph of wine's DirectShow runtime streaming from it.
#include <windows.h>
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <oaidl.h>
#include <uuids.h>

#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>

#include "filter/frame_format.h"
#include "filter_test_support.h"
#include "graph_support.h"
#include "sink_filter.h"

using Microsoft::WRL::ComPtr;

namespace lnt::test {
namespace {

// {1803404B-63D8-4F9B-B827-414612911543}: the filter's class identifier.
constexpr CLSID kClsidLanternis = {0x1803404b, 0x63d8, 0x4f9b, {0xb8, 0x27, 0x41, 0x46, 0x12, 0x91, 0x15, 0x43}};
// Registry path of the filter's class under HKEY_CLASSES_ROOT. Its GUID text must match
// kClsidLanternis.
constexpr wchar_t kClassKey[] = L"CLSID\\{1803404B-63D8-4F9B-B827-414612911543}";

using Proc = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectProc = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The loaded DLL and the four COM server exports the tests call directly.
struct Dll {
    HMODULE module = nullptr;
    Proc registerServer = nullptr, unregisterServer = nullptr, canUnloadNow = nullptr;
    GetClassObjectProc getClassObject = nullptr;
};

// Converts GetProcAddress's result to the wanted function type through void*. It is null when the
// export is missing.
template <typename F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loads the DLL once per process and caches it in the static. A failed load is tried again on the
// next call. SetUp checks only the module, not the exports.
Dll& TheDll() {
    static Dll dll;
    if (!dll.module) {
        // The DLL is expected in the test executable's folder.
        dll.module = LoadLibraryA((ExeFolder() + "\\LNTdx.dll").c_str());
        if (dll.module) {
            dll.registerServer = Export<Proc>(dll.module, "DllRegisterServer");
            dll.unregisterServer = Export<Proc>(dll.module, "DllUnregisterServer");
            dll.canUnloadNow = Export<Proc>(dll.module, "DllCanUnloadNow");
            dll.getClassObject = Export<GetClassObjectProc>(dll.module, "DllGetClassObject");
        }
    }
    return dll;
}

// One entry of the video input category: its FriendlyName, its CLSID and the moniker that creates
// it.
struct Device {
    std::wstring name;
    CLSID clsid{};
    ComPtr<IMoniker> moniker;
};

// Returns an empty list when the enumerator cannot be made or the category is empty.
// CreateClassEnumerator returns S_FALSE for an empty category, hence the != S_OK test.
std::vector<Device> VideoInputDevices() {
    std::vector<Device> devices;
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum))))
        return devices;
    ComPtr<IEnumMoniker> monikers;
    if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) return devices;
    ComPtr<IMoniker> m;
    while (monikers->Next(1, &m, nullptr) == S_OK) {
        Device d;
        d.moniker = m;
        ComPtr<IPropertyBag> bag;
        // An entry without a property bag, or with values that are not strings, keeps an empty
        // name and a zero CLSID.
        if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) d.name = v.bstrVal;
            VariantClear(&v);
            if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR) CLSIDFromString(v.bstrVal, &d.clsid);
            VariantClear(&v);
        }
        // d.moniker holds its own reference; m is released before the next fetch.
        devices.push_back(std::move(d));
        m.Reset();
    }
    return devices;
}

// Counts entries whose name and CLSID both match; each bool adds 0 or 1.
int CountLanternis(const std::vector<Device>& devices) {
    int n = 0;
    for (const auto& d : devices) n += d.name == L"Lanternis" && d.clsid == kClsidLanternis;
    return n;
}

// Only opening the key is tried; any failure counts as absent.
bool ClassKeyExists() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Reads a string value from a subkey of HKEY_CLASSES_ROOT; a null name reads the key's default
// value. Any failure, including a text too long for the buffer, gives "<missing>".
std::wstring ReadDefault(const std::wstring& subkey, const wchar_t* name = nullptr) {
    wchar_t text[MAX_PATH] = {};
    // MAX_PATH wide characters less one: 520 − 2 = 518 bytes, leaving the last character as a
    // terminator.
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
        return L"<missing>";
    return text;
}

// Every test leaves the filter unregistered, whatever happens in it.
class DllTest : public ::testing::Test {
protected:
    // A single-threaded apartment, as most capture applications use.
    void SetUp() override {
        ASSERT_NE(TheDll().module, nullptr) << "LNTdx.dll beside the test";
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    // The result of unregistering is ignored here, so a test that already unregistered still tears
    // down.
    void TearDown() override {
        TheDll().unregisterServer();
        CoUninitialize();
    }
};

TEST_F(DllTest, RegistrationListsLanternisOnceAndUnregistrationRemovesEverything) {
    // The test must begin with no entry, or the counts below prove nothing.
    ASSERT_EQ(CountLanternis(VideoInputDevices()), 0);
    ASSERT_EQ(TheDll().registerServer(), S_OK);
    EXPECT_EQ(CountLanternis(VideoInputDevices()), 1);
    EXPECT_EQ(ReadDefault(kClassKey), L"Lanternis");
    // ThreadingModel "Both" lets the filter be created in either kind of apartment.
    EXPECT_EQ(ReadDefault(std::wstring(kClassKey) + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(TheDll().module, path, MAX_PATH);
    // InprocServer32's default value must be the full path of this very module.
    EXPECT_EQ(ReadDefault(std::wstring(kClassKey) + L"\\InprocServer32"), path);

    // Registering a second time must not add a second device entry.
    ASSERT_EQ(TheDll().registerServer(), S_OK);
    EXPECT_EQ(CountLanternis(VideoInputDevices()), 1);

    ASSERT_EQ(TheDll().unregisterServer(), S_OK);
    EXPECT_EQ(CountLanternis(VideoInputDevices()), 0);
    // Unregistering also removes the whole class key.
    EXPECT_FALSE(ClassKeyExists());
}

TEST_F(DllTest, UnregisteringWithTheClassKeyAlreadyGoneRemovesTheDeviceEntry) {
    ASSERT_EQ(TheDll().registerServer(), S_OK);
    // Removing the class key by hand leaves only the device entry for unregistering to find.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey), ERROR_SUCCESS);
    EXPECT_EQ(TheDll().unregisterServer(), S_OK);
    EXPECT_EQ(CountLanternis(VideoInputDevices()), 0);
}

TEST_F(DllTest, ClassObjectAndUnloadRules) {
    auto& dll = TheDll();
    // p starts non-null so the test can see a failing call clear it.
    void* p = reinterpret_cast<void*>(1);
    // A class the DLL does not serve gets CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(dll.getClassObject(CLSID_FilterGraph, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(1);
    // The right class, but asked for an interface its class object lacks.
    EXPECT_EQ(dll.getClassObject(kClsidLanternis, IID_IBaseFilter, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    // With nothing outstanding, the DLL may be unloaded.
    EXPECT_EQ(dll.canUnloadNow(), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(dll.getClassObject(kClsidLanternis, IID_IUnknown, reinterpret_cast<void**>(unknown.GetAddressOf())), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(unknown.As(&factory), S_OK);
    // A live class object keeps the DLL loaded.
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE);
    unknown.Reset();
    // LockServer(TRUE) keeps the DLL loaded after the last class object reference is gone.
    factory->LockServer(TRUE);
    factory.Reset();
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE);

    ASSERT_EQ(dll.getClassObject(kClsidLanternis, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
    // Balances the lock above; this factory's own reference still keeps the DLL loaded until the
    // Reset below.
    factory->LockServer(FALSE);
    ComPtr<IUnknown> outer;  // any object serves as the would-be outer one
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&outer)), S_OK);
    void* none = nullptr;
    // Under COM's aggregation rule, an outer object may ask only for IUnknown. Any other interface
    // must fail and leave the output null.
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IAMStreamConfig, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    factory.Reset();
    // With every object and lock released, unloading is allowed again.
    EXPECT_EQ(dll.canUnloadNow(), S_OK);
}

// ---- streaming ----

class GraphTest : public DllTest {
protected:
    void SetUp() override {
        DllTest::SetUp();
        // Named semaphore, starting at 0 with at most 100: each release reports one start of lnt,
        // and each successful WaitForLntStart takes one back.
        starts_ = CreateSemaphoreA(nullptr, 0, 100, "Lanternis.Test.LntStarts");
        ASSERT_NE(starts_, nullptr);
        // The filter is pointed at a program in the executable's folder and at 320x240. Every size
        // and the 230400-byte length below follow from that.
        env_.path.SetText(ExeFolder() + "\\standin");
        env_.res.SetText("320x240");
        ASSERT_EQ(TheDll().registerServer(), S_OK);
        // The Lanternis entry is bound to a filter object. If several matched, the last one wins;
        // at least one must.
        for (auto& d : VideoInputDevices())
            if (d.name == L"Lanternis") {
                ASSERT_EQ(d.moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&source_)), S_OK);
            }
        ASSERT_TRUE(source_);
    }
    // The graph goes first, since it holds the filter. The filter goes before DllTest unregisters
    // it.
    void TearDown() override {
        graph_.reset();
        source_.Reset();
        CloseHandle(starts_);
        DllTest::TearDown();
    }
    // 20 s for a start to be reported.
    bool WaitForLntStart() { return WaitForSingleObject(starts_, 20000) == WAIT_OBJECT_0; }
    // A start within 2 s counts as an unexpected further start.
    bool NoFurtherLntStart() { return WaitForSingleObject(starts_, 2000) == WAIT_TIMEOUT; }

    FilterEnvironment env_;
    HANDLE starts_ = nullptr;
    ComPtr<IBaseFilter> source_;
    SampleRecorder recorder_;
    // A fresh capture graph per test, destroyed explicitly in TearDown.
    std::unique_ptr<CaptureGraph> graph_ = std::make_unique<CaptureGraph>();
};

// 666666 units of 100 ns: 15 frames a second.
constexpr REFERENCE_TIME kFrame = 666666;
// Wait limit in milliseconds for samples and matches.
constexpr DWORD kWait = 20000;

// Sample i must span [i·kFrame, (i+1)·kFrame); for example, i = 2 gives 1333332 to 1999998.
void ExpectStampsFromZero(const std::vector<SampleRecord>& records, size_t n) {
    ASSERT_GE(records.size(), n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(records[i].start, kFrame * static_cast<REFERENCE_TIME>(i)) << "sample " << i;
        EXPECT_EQ(records[i].stop, kFrame * static_cast<REFERENCE_TIME>(i + 1)) << "sample " << i;
    }
}

TEST_F(GraphTest, StreamsPlaceholderThenFrameFileKeepsLastPictureAndRestartsLntAndStampsPerRun) {
    ASSERT_EQ(BuildCaptureGraph(source_.Get(), &recorder_, *graph_), S_OK);
    IMediaControl* control = graph_->control.Get();

    // No frame file yet: the placeholder, stamped from 0; lnt was started.
    recorder_.Expect(PixelsOf(MakeBmp(320, 240, FilterEnvironment::kSmallSeed), 320, 240));
    // The first Run starts lnt, which releases the semaphore once.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForLntStart());
    ASSERT_TRUE(recorder_.WaitForSamples(3, kWait));
    auto records = recorder_.Records();
    ExpectStampsFromZero(records, 3);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(records[i].matches) << "sample " << i;

    // lnt writes a frame: it reaches the application.
    const auto frame = MakeBmp(320, 240, 99);
    // The expectation changes before the file is written, so WaitForMatch looks only for the new
    // picture.
    recorder_.Expect(PixelsOf(frame, 320, 240));
    ASSERT_TRUE(WriteFrameFileLikeLnt(FramePath(), frame));
    ASSERT_TRUE(recorder_.WaitForMatch(kWait));

    // The file goes away: the last picture stays.
    ASSERT_TRUE(DeleteFrameFileLikeLnt(FramePath()));
    // Only samples after the deletion are checked; each must still show frame 99.
    recorder_.Clear();
    ASSERT_TRUE(recorder_.WaitForSamples(3, kWait));
    for (const auto& r : recorder_.Records()) EXPECT_TRUE(r.matches);

    // Stop and run again: lnt is started again and the stamps begin at 0 again.
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
    // Samples from before the Stop are dropped, so the stamps checked start with the new run.
    recorder_.Clear();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // A second Run from Stopped must start lnt again.
    ASSERT_TRUE(WaitForLntStart());
    ASSERT_TRUE(recorder_.WaitForSamples(2, kWait));
    ExpectStampsFromZero(recorder_.Records(), 2);

    // Pause and run without a stop: the same streaming run, no new start, stamps go on.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Waiting for two samples beyond this count proves that delivery resumed.
    const size_t before = recorder_.Count();
    ASSERT_TRUE(recorder_.WaitForSamples(before + 2, kWait));
    // A start above 0 shows the stamps continued instead of restarting.
    EXPECT_GT(recorder_.Records().back().start, 0);
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
    // Two starts were taken from the semaphore. Any third release within 2 s means Pause then Run
    // started lnt again.
    EXPECT_TRUE(NoFurtherLntStart());
}

// GetFormat allocates the type in task memory; FreeFormat releases it. Returns null on failure.
AM_MEDIA_TYPE* CurrentFormat(IAMStreamConfig* config) {
    AM_MEDIA_TYPE* mt = nullptr;
    return SUCCEEDED(config->GetFormat(&mt)) ? mt : nullptr;
}

// Frees the format block, then the structure itself. A null pointer is ignored.
void FreeFormat(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
}

// Returns -1 if the pin is missing or not connected. Otherwise it reads AvgTimePerFrame, taking
// the format block as a VIDEOINFOHEADER.
REFERENCE_TIME ConnectedInterval(IBaseFilter* source) {
    ComPtr<IPin> pin;
    AM_MEDIA_TYPE now{};
    if (source->FindPin(L"Camera Out", &pin) != S_OK || pin->ConnectionMediaType(&now) != S_OK) return -1;
    REFERENCE_TIME interval = reinterpret_cast<VIDEOINFOHEADER*>(now.pbFormat)->AvgTimePerFrame;
    // Only the format block is heap memory; the structure itself is on the stack.
    CoTaskMemFree(now.pbFormat);
    return interval;
}

// Applications choose the frame rate through SetFormat on a connected pin: the graph connects the
// pin again, and the stamps and the pace follow. Size and subtype stay the pin's own.
TEST_F(GraphTest, SetFormatTakesTheFrameRateOfThePinsOwnTypeAndTheStreamFollowsIt) {
    // Joined directly: wine's Smart Tee does not stream again after its input was reconnected.
    ASSERT_EQ(BuildCaptureGraph(source_.Get(), &recorder_, *graph_, true, false), S_OK);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(source_.As(&config), S_OK);
    // The connection starts at 15 frames a second.
    EXPECT_EQ(ConnectedInterval(source_.Get()), kFrame);

    // One SetFormat request: the size, subtype and interval written into the current type, with
    // the expected result and the interval on the connection afterwards.
    struct Case {
        const char* what;
        LONG width, height;
        GUID subtype;
        REFERENCE_TIME interval;
        HRESULT hr;
        REFERENCE_TIME connected;  // the connection's interval afterwards
    };
    // A different size or subtype is refused and changes nothing. Only a different rate, 333333
    // for 30 a second, is taken.
    const Case cases[] = {
        {"other size", 160, 120, MEDIASUBTYPE_RGB24, kFrame, VFW_E_INVALIDMEDIATYPE, kFrame},
        {"other subtype", 320, 240, MEDIASUBTYPE_RGB32, kFrame, VFW_E_INVALIDMEDIATYPE, kFrame},
        {"30 fps", 320, 240, MEDIASUBTYPE_RGB24, 333333, S_OK, 333333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AM_MEDIA_TYPE* mt = CurrentFormat(config.Get());
        ASSERT_NE(mt, nullptr);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
        vih->bmiHeader.biWidth = c.width;
        vih->bmiHeader.biHeight = c.height;
        // biSizeImage is recomputed for the requested size, so only the tested field differs from
        // a consistent type.
        vih->bmiHeader.biSizeImage = lnt::filter::ImageSize(c.width, c.height);
        vih->AvgTimePerFrame = c.interval;
        mt->subtype = c.subtype;
        EXPECT_EQ(config->SetFormat(mt), c.hr);
        FreeFormat(mt);
        EXPECT_EQ(ConnectedInterval(source_.Get()), c.connected);
        mt = CurrentFormat(config.Get());
        // Whatever was asked, the pin's width stays 320 and its interval matches the connection.
        EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biWidth, 320);
        EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame, c.connected);
        FreeFormat(mt);
    }

    // 30 samples a second arrive, stamped 333333 apart.
    ASSERT_TRUE(SUCCEEDED(graph_->control->Run()));
    ASSERT_TRUE(recorder_.WaitForSamples(1, kWait));
    AM_MEDIA_TYPE* mt = CurrentFormat(config.Get());
    // SetFormat is refused while running. mt is kept for the change made after the Stop.
    EXPECT_EQ(config->SetFormat(mt), VFW_E_NOT_STOPPED);
    recorder_.Clear();
    Sleep(2000);
    auto records = recorder_.Records();
    // 2 s at 30 samples a second gives about 60, checked as 48 to 70.
    EXPECT_GE(records.size(), 48u);
    EXPECT_LE(records.size(), 70u);
    for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].start - records[i - 1].start, 333333) << i;
    ASSERT_TRUE(SUCCEEDED(graph_->control->Stop()));

    // 10 a second: the stamps follow once more.
    reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = 1000000;
    // 1000000 units is 0.1 s: 10 samples a second.
    EXPECT_EQ(config->SetFormat(mt), S_OK);
    FreeFormat(mt);
    EXPECT_EQ(ConnectedInterval(source_.Get()), 1000000);
    recorder_.Clear();
    ASSERT_TRUE(SUCCEEDED(graph_->control->Run()));
    ASSERT_TRUE(recorder_.WaitForSamples(3, kWait));
    records = recorder_.Records();
    // After the Stop, stamps start at 0 again and are 1000000 apart: 0, 1000000, 2000000.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(records[i].start, 1000000 * static_cast<REFERENCE_TIME>(i));
    graph_->control->Stop();
    // No start was taken from the semaphore earlier in this test, so the first Run's release must
    // still be there.
    EXPECT_TRUE(WaitForLntStart());
}

// ---- a live camera for sinks that take samples as they come ----

// Source -> our take-all sink in a graph of wine's runtime: directly, or through the Capture Graph
// Builder's preview path (a Smart Tee, which strips the stamps).
struct LiveGraph {
    // Owns the graph and its control. sinkFilter holds the reference that Create returned; sink is
    // the same object, kept for its own methods.
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> sinkFilter;
    TakeAllSink* sink = nullptr;
    // Stops the graph when one was built, so a failing test does not leave it running.
    ~LiveGraph() {
        if (control) control->Stop();
    }
};

// Adds the filter and the sink, then connects them through the preview path or directly. Without a
// clock, the graph's sync source is cleared. The result is that of querying IMediaControl.
HRESULT BuildLiveGraph(IBaseFilter* source, LiveGraph& g, bool clock, bool preview) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.graph));
    if (FAILED(hr)) return hr;
    g.sink = TakeAllSink::Create();
    // Attach takes over the reference without adding one.
    g.sinkFilter.Attach(g.sink);
    if (FAILED(hr = g.graph->AddFilter(source, L"Lanternis"))) return hr;
    if (FAILED(hr = g.graph->AddFilter(g.sinkFilter.Get(), L"Sink"))) return hr;
    if (preview) {
        ComPtr<ICaptureGraphBuilder2> builder;
        hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder));
        // If creating the builder failed, hr already holds that failure.
        if (FAILED(hr) || FAILED(hr = builder->SetFiltergraph(g.graph.Get()))) return hr;
        hr = builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source, nullptr, g.sinkFilter.Get());
    } else {
        ComPtr<IPin> out;
        if (FAILED(hr = source->FindPin(L"Camera Out", &out))) return hr;
        // A null type lets the pins agree on the source's own type.
        hr = g.graph->ConnectDirect(out.Get(), g.sink->Input(), nullptr);
    }
    if (FAILED(hr)) return hr;
    if (!clock) {
        ComPtr<IMediaFilter> mf;
        if (FAILED(hr = g.graph.As(&mf)) || FAILED(hr = mf->SetSyncSource(nullptr))) return hr;
    }
    return g.graph.As(&g.control);
}

// One live run: its trace label, whether the graph keeps a clock, whether the preview path is
// used, and how long to measure.
struct LiveCase {
    const char* what;
    bool clock, preview;
    DWORD seconds;
};

// What a capture application gets: about 15 samples a second announced as 15 per second,
// stamped 666666 apart (none through the preview path), each with the picture's length,
// and a process that mostly waits.
TEST_F(GraphTest, SinkThatTakesSamplesAsTheyComeGetsFifteenASecond) {
    // The preview case measures for 3 s instead of 5.
    const LiveCase cases[] = {
        {"graph clock", true, false, 5},
        {"no clock", false, false, 5},
        {"preview through a Smart Tee", true, true, 3},
    };
    for (const LiveCase& c : cases) {
        SCOPED_TRACE(c.what);
        LiveGraph live;
        ASSERT_EQ(BuildLiveGraph(source_.Get(), live, c.clock, c.preview), S_OK);
        ComPtr<IPin> pin;
        ASSERT_EQ(source_->FindPin(L"Camera Out", &pin), S_OK);
        // Each case's connection must announce 15 samples a second.
        EXPECT_EQ(ConnectedInterval(source_.Get()), kFrame);
        ASSERT_TRUE(SUCCEEDED(live.control->Run()));
        ASSERT_TRUE(WaitForLntStart());
        ASSERT_TRUE(live.sink->WaitForCount(1, kWait));
        // Samples from before the first arrival are dropped, so start-up delay does not count.
        live.sink->Clear();
        const REFERENCE_TIME wall0 = SteadyNow(), cpu0 = ProcessCpuTime();
        Sleep(c.seconds * 1000);
        const REFERENCE_TIME wall = SteadyNow() - wall0, cpu = ProcessCpuTime() - cpu0;
        auto arrivals = live.sink->Arrivals();
        live.control->Stop();

        // 12 to 17 per second of measuring; for example, 5 s allows 60 to 85.
        EXPECT_GE(arrivals.size(), 12u * c.seconds);
        EXPECT_LE(arrivals.size(), 17u * c.seconds);
        for (size_t i = 0; i < arrivals.size(); ++i) {
            // 320 × 240 × 3 = 230400: the whole picture at three bytes a pixel.
            EXPECT_EQ(arrivals[i].length, 230400) << i;
            if (!c.preview && i > 0) {
                EXPECT_EQ(arrivals[i].start - arrivals[i - 1].start, kFrame) << i;
            }
        }
        // The message shows both times in milliseconds (100 ns units divided by 10000).
        EXPECT_LT(cpu, wall / 4) << "cpu " << cpu / 10000 << " ms in " << wall / 10000 << " ms";
        // The filter leaves this graph so that the next case's graph can add it.
        ASSERT_EQ(live.graph->RemoveFilter(source_.Get()), S_OK);
    }
}

// Pause holds the live stream; Run continues it where it stood, without making up the samples
// that would have been due meanwhile.
TEST_F(GraphTest, PauseStopsTheSamplesAndRunContinuesTheStampsWithoutABurst) {
    LiveGraph live;
    ASSERT_EQ(BuildLiveGraph(source_.Get(), live, true, false), S_OK);
    ASSERT_TRUE(SUCCEEDED(live.control->Run()));
    ASSERT_TRUE(live.sink->WaitForCount(5, kWait));
    ASSERT_TRUE(SUCCEEDED(live.control->Pause()));
    OAFilterState state;
    // Waits up to 1000 ms for the state; a paused live source reports that it cannot cue.
    EXPECT_EQ(live.control->GetState(1000, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, State_Paused);
    const size_t atPause = live.sink->Count();
    Sleep(2000);
    // At most one sample already in flight when Pause came.
    EXPECT_LE(live.sink->Count(), atPause + 1) << "samples while paused";

    const size_t beforeRun = live.sink->Count();
    const REFERENCE_TIME resumed = SteadyNow();
    ASSERT_TRUE(SUCCEEDED(live.control->Run()));
    Sleep(1500);
    auto arrivals = live.sink->Arrivals();
    live.control->Stop();
    size_t firstFifth = 0;
    // Counts the arrivals in the first 0.2 s after Run; at 15 a second, about 3 are due.
    for (size_t i = beforeRun; i < arrivals.size(); ++i) firstFifth += arrivals[i].at < resumed + 2000000;
    EXPECT_LE(firstFifth, 5u) << "a burst after Run";
    // 1.5 s at 15 a second gives about 22, checked as 17 to 27.
    EXPECT_GE(arrivals.size() - beforeRun, 17u);
    EXPECT_LE(arrivals.size() - beforeRun, 27u);
    // One kFrame apart across the whole recording, pause included, so the stamps neither jump nor
    // repeat.
    for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_EQ(arrivals[i].start - arrivals[i - 1].start, kFrame) << i;
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(source_.As(&flags), S_OK);
    // The filter declares itself a source and nothing else.
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
}

// A peer that will not take the new rate: the application hears of the failed reconnection, and
// the pin keeps the type it had.
TEST_F(GraphTest, SetFormatWhoseReconnectionFailsIsReportedAndTheOldTypeKept) {
    LiveGraph live;
    ASSERT_EQ(BuildLiveGraph(source_.Get(), live, true, false), S_OK);
    // The sink accepts only the kFrame interval, so reconnecting at 333333 fails.
    live.sink->onlyInterval = kFrame;
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(source_.As(&config), S_OK);
    AM_MEDIA_TYPE* mt = CurrentFormat(config.Get());
    ASSERT_NE(mt, nullptr);
    reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = 333333;
    // The reconnection happens inside SetFormat, so its failure must show up in this result.
    const HRESULT hr = config->SetFormat(mt);
    FreeFormat(mt);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    mt = CurrentFormat(config.Get());
    // After the failure, the pin still reports 15 a second.
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame, kFrame);
    FreeFormat(mt);
}

// Applications release filters without stopping them first.
TEST_F(GraphTest, ReleasingARunningFilterEndsItsStreamWithoutHanging) {
    // Held by pointer so that its destructor, with its Stop, runs exactly where the test chooses.
    auto live = std::make_unique<LiveGraph>();
    ASSERT_EQ(BuildLiveGraph(source_.Get(), *live, false, false), S_OK);
    ASSERT_TRUE(SUCCEEDED(live->control->Run()));
    ASSERT_TRUE(live->sink->WaitForCount(2, kWait));
    TakeAllSink* sink = live->sink;
    // The extra reference keeps the sink readable after the graph lets it go.
    sink->AddRef();
    // Nobody calls Stop: the graph is dropped as it runs.
    live->control.Reset();
    live->graph.Reset();
    live->sinkFilter.Reset();
    source_.Reset();
    // The control is already gone, so the destructor's Stop is skipped.
    live.reset();
    const size_t after = sink->Count();
    // 300 ms without new samples shows that the stream ended with the releases.
    Sleep(300);
    EXPECT_EQ(sink->Count(), after);
    // Gives back the reference taken above.
    sink->Release();
}

}  // namespace
}  // namespace lnt::test
