// The base filter: IBaseFilter with IMediaFilter and IPersist over a pin list that a derived
// class provides. The filter never holds a reference on the graph it has joined (the graph
// holds the filter), and it drives its pins' Active/Inactive from its state changes.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <atomic>

#include "common/unique_handle.h"
#include "dshow/unknown.h"

namespace dshow {

class CBaseOutputPin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    // lock: the filter's state lock, owned by the derived class and alive as long as the filter.
    CBaseFilter(IUnknown* outer, lnt::CriticalSection& lock, REFCLSID clsid) noexcept;
    ~CBaseFilter() override;

    DSHOW_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    virtual int GetPinCount() = 0;
    virtual CBaseOutputPin* GetPin(int n) = 0;

    // IPersist, IMediaFilter, IBaseFilter: application and graph threads.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

    // Posts an event to the graph, if the filter has joined one. Any thread.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) noexcept;
    // Asks the graph to connect `pin` again (IFilterGraph::Reconnect). Application thread.
    HRESULT ReconnectPin(IPin* pin) noexcept;

    bool IsStopped() noexcept;
    lnt::CriticalSection& StateLock() noexcept { return m_Lock; }

    // What a streaming thread needs to pace its samples: the state, and either the graph's clock
    // (referenced, for the caller to release) with the stream's start on it, or no clock and the
    // stream time so far on the filter's own clock, which runs only while the filter runs. Any
    // thread; takes a lock of its own, never the state lock, which Stop holds while it waits for
    // the streaming threads.
    struct StreamTiming {
        FILTER_STATE state;
        IReferenceClock* clock;
        REFERENCE_TIME start;    // with a clock: the clock time at stream time 0
        REFERENCE_TIME elapsed;  // without a clock: the stream time now
    };
    StreamTiming GetStreamTiming() noexcept;

private:
    // Under m_Lock: the new state, with the own clock started or held.
    void EnterState(FILTER_STATE state, REFERENCE_TIME start) noexcept;

    lnt::CriticalSection& m_Lock;
    FILTER_STATE m_State = State_Stopped;
    REFERENCE_TIME m_tStart = 0;
    IReferenceClock* m_pClock = nullptr;  // referenced
    // The timing the streaming threads read (m_State, m_tStart and m_pClock change under both).
    lnt::CriticalSection m_csTiming;
    REFERENCE_TIME m_tOwnElapsed = 0;     // own-clock stream time before the latest Run
    REFERENCE_TIME m_tOwnRunSince = 0;    // own-clock reading at the latest Run
    IFilterGraph* m_pGraph = nullptr;     // not referenced: the graph owns the filter
    // Not referenced, for the same reason; read by the streaming thread without the state lock,
    // which a stopping application thread may hold while it waits for that thread.
    std::atomic<IMediaEventSink*> m_pSink{nullptr};
    CLSID m_clsid;
    WCHAR m_Name[MAX_FILTER_NAME] = {};
};

}  // namespace dshow
