// A capture graph as video applications build it: the camera filter, a Sample Grabber that
// hands every sample to a recorder, and a Null Renderer, joined by the Capture Graph Builder.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <control.h>
#include <qedit.h>

#include <wrl/client.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace lnt::test {

// Sample Grabber and Null Renderer (qedit.dll); the header declares their interfaces only.
inline constexpr CLSID kClsidSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr CLSID kClsidNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

struct SampleRecord {
    REFERENCE_TIME start = -1, stop = -1;
    bool matches = false;  // carried the expected picture
};

// Called on the source's streaming thread for every sample; the test waits on its events.
class SampleRecorder final : public ISampleGrabberCB {
public:
    SampleRecorder();
    ~SampleRecorder();
    SampleRecorder(const SampleRecorder&) = delete;
    SampleRecorder& operator=(const SampleRecorder&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    // From now on, samples are compared with `pixels` (empty: no comparing).
    void Expect(std::vector<uint8_t> pixels);
    // Forgets what was recorded so far.
    void Clear();
    // Waits until `count` samples have been recorded since the last Clear.
    bool WaitForSamples(size_t count, DWORD timeoutMs);
    // Waits until a sample carried the expected picture.
    bool WaitForMatch(DWORD timeoutMs);
    std::vector<SampleRecord> Records();
    size_t Count();

private:
    std::mutex mutex_;
    std::vector<uint8_t> expected_;
    std::vector<SampleRecord> records_;
    size_t target_ = SIZE_MAX;
    HANDLE countReached_;
    HANDLE matched_;
};

struct CaptureGraph {
    Microsoft::WRL::ComPtr<IGraphBuilder> graph;
    Microsoft::WRL::ComPtr<ICaptureGraphBuilder2> builder;
    Microsoft::WRL::ComPtr<IBaseFilter> source, grabberFilter, renderer;
    Microsoft::WRL::ComPtr<ISampleGrabber> grabber;
    Microsoft::WRL::ComPtr<IMediaControl> control;
    ~CaptureGraph();  // stops the graph before anything is released
};

// Builds source -> Sample Grabber (RGB24 video, recorder as callback) -> Null Renderer with
// RenderStream(PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, ...), which puts a Smart Tee after a source
// without a preview pin. viaBuilder false: the three filters joined directly. clock false: no
// reference clock, so samples flow as fast as they come back.
HRESULT BuildCaptureGraph(IBaseFilter* source, SampleRecorder* recorder, CaptureGraph& out, bool clock = true,
                          bool viaBuilder = true);

// Writes a file the way lnt does, retrying while the filter holds it open for a read.
bool WriteFrameFileLikeLnt(const std::string& path, const std::vector<uint8_t>& bytes);
bool DeleteFrameFileLikeLnt(const std::string& path);

}  // namespace lnt::test
