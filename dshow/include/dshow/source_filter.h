// A source filter and its pushing output pins. Each connected stream runs one streaming thread
// from the moment the filter leaves Stopped until it returns there: the thread calls
// OnThreadCreate once, then for every empty sample FillBuffer and delivers the sample.
//
// The sources are live: a sample leaves no earlier than its start time, on the graph's reference
// clock or, without one, on the filter's own clock that runs while the filter runs. Sinks that take
// samples as they come (capture sinks, a Smart Tee's preview, a graph without a clock) get the
// stream at its own pace, not as fast as FillBuffer can go. While Paused nothing is delivered, so
// GetState answers VFW_S_CANT_CUE there, as a capture device does.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <vector>

#include "common/unique_handle.h"
#include "dshow/base_filter.h"
#include "dshow/output_pin.h"

namespace dshow {

class CSourceStream;

class CSource : public CBaseFilter, public IAMFilterMiscFlags {
public:
    CSource(IUnknown* outer, REFCLSID clsid) noexcept;
    // Destroys the streams the filter still owns, ending their threads first if the application
    // releases a filter that still runs. Application thread.
    ~CSource() override;

    DSHOW_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Any thread.
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    // IAMFilterMiscFlags: tells the graph that this filter produces data on its own (a live source
    // whose end the graph does not wait for).
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    int GetPinCount() override;
    CBaseOutputPin* GetPin(int n) override;

    // Called by CSourceStream's constructor and destructor, under the state lock.
    HRESULT AddPin(CSourceStream* stream) noexcept;
    void RemovePin(CSourceStream* stream) noexcept;

protected:
    lnt::CriticalSection m_cStateLock;

private:
    std::vector<CSourceStream*> m_paStreams;
};

class CSourceStream : public CBaseOutputPin {
public:
    // Enters itself into the filter's pin list; *hr gets a failure if that is impossible.
    CSourceStream(HRESULT* hr, CSource* filter, LPCWSTR pinName) noexcept;
    ~CSourceStream() override;

    // Streaming thread.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    // S_OK: deliver the sample; S_FALSE: end of stream; a failure: end of stream and
    // EC_ERRORABORT with that code.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;

    // Filter state changes (application thread, state lock held).
    HRESULT Active() override;
    HRESULT Inactive() override;
    void StateChanged() noexcept override;

protected:
    // Ends and joins the streaming thread, waking it from a pacing wait and from a wait for a
    // free sample. A derived destructor calls it first, so the thread never calls into a
    // half-destroyed pin.
    void StopThread() noexcept;

private:
    static DWORD WINAPI ThreadProc(void* self);
    void DoBufferProcessingLoop() noexcept;
    // Streaming thread: returns once the filter runs and, if `due` is given, its stream time has
    // reached *due; false as soon as the stream is to stop.
    bool WaitUntilDue(const REFERENCE_TIME* due) noexcept;

    CSource* const m_pSource;
    lnt::UniqueKernelHandle m_hThread;
    std::atomic<bool> m_bStop{false};
    lnt::UniqueKernelHandle m_hWake;    // auto-reset: a state change or the end of the stream
    lnt::UniqueKernelHandle m_hAdvise;  // auto-reset: the clock's answer to AdviseTime
};

}  // namespace dshow
