/*
 * Provides the graph tests with three things: a recorder for Sample Grabber callbacks, a builder
 * that joins a source filter to a Sample Grabber and a Null Renderer, and file writers that retry
 * while another reader holds the file. SampleCB runs on the streaming thread and appends to
 * records_ under mutex_. It sets manual-reset events that the test thread waits on through
 * WaitForSamples and WaitForMatch. Expect and Clear affect only callbacks that come after them.
 * BuildCaptureGraph fills a CaptureGraph, and its destructor stops the graph before the members
 * release.
 */
#include "graph_support.h"

#include <uuids.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace lnt::test {

using Microsoft::WRL::ComPtr;

// Both events are manual-reset and start unsignalled. Once set, each stays set for every waiter
// until Clear, Expect or WaitForSamples resets it.
SampleRecorder::SampleRecorder()
    : countReached_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), matched_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

SampleRecorder::~SampleRecorder() {
    CloseHandle(countReached_);
    CloseHandle(matched_);
}

// No AddRef is done here because the recorder's AddRef and Release return constants. Its lifetime
// therefore rests with the test, which has to keep it alive while the graph runs.
HRESULT STDMETHODCALLTYPE SampleRecorder::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == __uuidof(ISampleGrabberCB)) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// A sample matches only when its buffer is at least as long as expected_ and its leading bytes
// equal it. For example, a 320x240 RGB24 expectation of 230400 bytes compares just those bytes of
// a longer buffer.
HRESULT STDMETHODCALLTYPE SampleRecorder::SampleCB(double, IMediaSample* sample) {
    SampleRecord r;
    sample->GetTime(&r.start, &r.stop);
    std::lock_guard<std::mutex> lock(mutex_);
    // With no expectation, every record keeps matches false and matched_ is left alone.
    if (!expected_.empty()) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        r.matches = data && static_cast<size_t>(sample->GetSize()) >= expected_.size() &&
                    std::memcmp(data, expected_.data(), expected_.size()) == 0;
        if (r.matches) SetEvent(matched_);
    }
    records_.push_back(r);
    // target_ stays SIZE_MAX until WaitForSamples sets it, so nothing is signalled before someone
    // waits.
    if (records_.size() >= target_) SetEvent(countReached_);
    return S_OK;
}

// Resetting matched_ under the lock means a match against the previous picture cannot satisfy a
// later WaitForMatch.
void SampleRecorder::Expect(std::vector<uint8_t> pixels) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = std::move(pixels);
    ResetEvent(matched_);
}

// Records, the pending target and both events are reset together under one lock, so counting
// starts again from zero.
void SampleRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
    target_ = SIZE_MAX;
    ResetEvent(countReached_);
    ResetEvent(matched_);
}

// The target is set and the event reset under the same lock SampleCB takes, so a sample that
// arrives before the wait still signals. For example, with 3 recorded and count 5, the fifth
// callback sets the event and the wait returns true.
bool SampleRecorder::WaitForSamples(size_t count, DWORD timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target_ = count;
        if (records_.size() >= count) return true;
        ResetEvent(countReached_);
    }
    return WaitForSingleObject(countReached_, timeoutMs) == WAIT_OBJECT_0;
}

// matched_ stays set until Expect or Clear, so repeated calls after one match return true at once.
bool SampleRecorder::WaitForMatch(DWORD timeoutMs) { return WaitForSingleObject(matched_, timeoutMs) == WAIT_OBJECT_0; }

std::vector<SampleRecord> SampleRecorder::Records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

size_t SampleRecorder::Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

// Stopping first keeps samples from reaching the recorder while the ComPtr members are released.
CaptureGraph::~CaptureGraph() {
    if (control) control->Stop();
}

namespace {
// Returns the first pin of the wanted direction in enumeration order. Returns null when
// enumeration fails or no pin matches.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION want) {
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == want) return pin;
        pin.Reset();
    }
    return nullptr;
}
}  // namespace

// Each step returns the first failing HRESULT at once and leaves g partly filled. control is
// obtained last, so the destructor stops only a fully built graph.
HRESULT BuildCaptureGraph(IBaseFilter* source, SampleRecorder* recorder, CaptureGraph& g, bool clock, bool viaBuilder) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.graph));
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.builder));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = g.builder->SetFiltergraph(g.graph.Get()))) return hr;
    g.source = source;
    if (FAILED(hr = g.graph->AddFilter(source, L"Lanternis"))) return hr;

    hr = CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.grabberFilter));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = g.grabberFilter.As(&g.grabber))) return hr;
    // Only the major type and subtype are set, so the grabber accepts RGB24 video of any size or
    // format block.
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB24;
    if (FAILED(hr = g.grabber->SetMediaType(&mt))) return hr;
    g.grabber->SetBufferSamples(FALSE);
    // The 0 selects SampleCB rather than BufferCB, which the recorder answers with E_NOTIMPL.
    if (FAILED(hr = g.grabber->SetCallback(recorder, 0))) return hr;
    if (FAILED(hr = g.graph->AddFilter(g.grabberFilter.Get(), L"Sample Grabber"))) return hr;

    hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g.renderer));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = g.graph->AddFilter(g.renderer.Get(), L"Null Renderer"))) return hr;

    // The builder path lets RenderStream choose the capture pin and insert filters in between. The
    // direct path uses the first output and input pins: ConnectDirect allows no intermediate
    // filter from source to grabber, while Connect may add one before the renderer.
    if (viaBuilder) {
        hr = g.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, g.grabberFilter.Get(),
                                     g.renderer.Get());
    } else {
        hr = g.graph->ConnectDirect(FirstPin(source, PINDIR_OUTPUT).Get(), FirstPin(g.grabberFilter.Get(), PINDIR_INPUT).Get(), nullptr);
        if (SUCCEEDED(hr))
            hr = g.graph->Connect(FirstPin(g.grabberFilter.Get(), PINDIR_OUTPUT).Get(), FirstPin(g.renderer.Get(), PINDIR_INPUT).Get());
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "connecting the graph: 0x%08lX\n", static_cast<unsigned long>(hr));
        return hr;
    }
    // With no sync source, the renderer does not wait for each sample's time, so samples pass as
    // soon as they are produced.
    if (!clock) {
        ComPtr<IMediaFilter> mf;
        if (SUCCEEDED(g.graph.As(&mf))) mf->SetSyncSource(nullptr);
    }
    return g.graph.As(&g.control);
}

namespace {
// Calls step up to 5000 times with a sleep of at least 1 ms between tries, so it waits five
// seconds or more in total. Any error other than a sharing or access error stops it at once.
bool Retry(bool (*step)(const std::string&, const std::vector<uint8_t>*), const std::string& path,
           const std::vector<uint8_t>* bytes) {
    // The filter holds the file for one read at a time; a sharing violation passes quickly.
    for (int i = 0; i < 5000; ++i) {
        if (step(path, bytes)) return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION && GetLastError() != ERROR_ACCESS_DENIED) return false;
        Sleep(1);
    }
    return false;
}
}  // namespace

// Share mode 0 with CREATE_ALWAYS truncates the file and locks out other openers during the write.
// A reader still holding the file makes CreateFileA fail with a sharing violation, which Retry
// waits out.
bool WriteFrameFileLikeLnt(const std::string& path, const std::vector<uint8_t>& bytes) {
    return Retry(
        [](const std::string& p, const std::vector<uint8_t>* b) {
            HANDLE f = CreateFileA(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f == INVALID_HANDLE_VALUE) return false;
            DWORD written = 0;
            // A short write counts as failure, and the handle is closed either way.
            BOOL ok = WriteFile(f, b->data(), static_cast<DWORD>(b->size()), &written, nullptr);
            CloseHandle(f);
            return ok && written == b->size();
        },
        path, &bytes);
}

// The delete retries on the same sharing and access errors while a reader holds the file.
bool DeleteFrameFileLikeLnt(const std::string& path) {
    return Retry([](const std::string& p, const std::vector<uint8_t>*) { return DeleteFileA(p.c_str()) != FALSE; },
                 path, nullptr);
}

}  // namespace lnt::test
