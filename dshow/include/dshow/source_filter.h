// A source filter and its pushing output pins. Each connected stream runs one streaming thread
// from the moment the filter leaves Stopped until it returns there: the thread calls
// OnThreadCreate once, then for every empty sample FillBuffer and delivers the sample.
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

class CSource : public CBaseFilter {
public:
    CSource(IUnknown* outer, REFCLSID clsid) noexcept;
    // Destroys the streams the filter still owns. Application thread.
    ~CSource() override;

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

protected:
    // Ends and joins the streaming thread. A derived destructor calls it first, so the thread
    // never calls into a half-destroyed pin.
    void StopThread() noexcept;

private:
    static DWORD WINAPI ThreadProc(void* self);
    void DoBufferProcessingLoop() noexcept;

    CSource* const m_pSource;
    lnt::UniqueKernelHandle m_hThread;
    std::atomic<bool> m_bStop{false};
};

}  // namespace dshow
