/*
 * Implements the filter side of the kit: the IBaseFilter state machine, pin enumeration and
 * lookup, graph membership, and a private stream clock. Two locks are used. m_Lock is handed in at
 * construction and guards state changes and graph membership. m_csTiming guards only the state,
 * start time, clock and elapsed time, which GetStreamTiming reads for streaming threads. Stop,
 * Pause and Run commit or decommit the allocators of connected output pins, then go through
 * EnterState, which updates the timing and calls StateChanged on every pin. Pins are reached only
 * through GetPinCount and GetPin.
 */
#include "dshow/base_filter.h"

#include <cwchar>

#include "dshow/output_pin.h"
#include "enumerators.h"

namespace dshow {

namespace {

// The filter's own clock in 100 ns units; steady, unaffected by changes of the wall clock.
REFERENCE_TIME OwnClockNow() noexcept {
    // The frequency is read once per process. A result of 0 falls back to 1, so the divisions
    // below never divide by zero.
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? f.QuadPart : 1;
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Splitting the count into whole seconds and a remainder keeps the multiplication from
    // overflowing for large counts. For example, at 10,000,000 ticks per second and a count of
    // 25,000,000, seconds is 2 and rest is 5,000,000, so the result is 20,000,000 + 5,000,000 =
    // 25,000,000 units (2.5 s).
    const LONGLONG seconds = now.QuadPart / frequency;
    const LONGLONG rest = now.QuadPart % frequency;
    return seconds * 10000000 + rest * 10000000 / frequency;
}

}  // namespace

// Only a reference to the lock is kept, so the lock must outlive the filter.
CBaseFilter::CBaseFilter(IUnknown* outer, lnt::CriticalSection& lock, REFCLSID clsid) noexcept
    : CUnknown(outer), m_Lock(lock), m_clsid(clsid) {}

CBaseFilter::~CBaseFilter() {
    // Drops the reference that SetSyncSource took.
    if (m_pClock) m_pClock->Release();
}

HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer answers
    // all three.
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

bool CBaseFilter::IsStopped() noexcept {
    lnt::CritSecLock lock(m_Lock);
    return m_State == State_Stopped;
}

// Every connected pin is deactivated even after one of them fails. The first failure is returned,
// and the filter ends up Stopped in every case.
HRESULT STDMETHODCALLTYPE CBaseFilter::Stop() {
    lnt::CritSecLock lock(m_Lock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBaseOutputPin* pin = GetPin(i);
            if (!pin || !pin->IsConnected()) continue;
            HRESULT hr = pin->Inactive();
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    EnterState(State_Stopped, 0);
    return result;
}

// Only a move out of Stopped commits the allocators. A move from Running to Paused calls no pin
// and keeps m_tStart.
HRESULT STDMETHODCALLTYPE CBaseFilter::Pause() {
    lnt::CritSecLock lock(m_Lock);
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBaseOutputPin* pin = GetPin(i);
            if (!pin || !pin->IsConnected()) continue;
            HRESULT hr = pin->Active();
            if (FAILED(hr)) {
                // Leave every pin as stopped as the filter stays.
                for (int j = 0; j < i; ++j)
                    if (CBaseOutputPin* p = GetPin(j); p && p->IsConnected()) p->Inactive();
                return hr;
            }
        }
    }
    EnterState(State_Paused, m_tStart);
    return S_OK;
}

// Starting from Stopped passes through Pause, so the allocators are committed before the state
// becomes Running. The nested Pause takes m_Lock again on the same thread.
HRESULT STDMETHODCALLTYPE CBaseFilter::Run(REFERENCE_TIME start) {
    lnt::CritSecLock lock(m_Lock);
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    EnterState(State_Running, start);
    return S_OK;
}

// Callers hold m_Lock. Each pin's StateChanged is called after m_csTiming is released, but while
// m_Lock is still held.
void CBaseFilter::EnterState(FILTER_STATE state, REFERENCE_TIME start) noexcept {
    {
        lnt::CritSecLock timing(m_csTiming);
        const REFERENCE_TIME now = OwnClockNow();
        // Run-time is accumulated in stretches. For example, running from own time 100 until a
        // Pause at 350 adds 250 to m_tOwnElapsed. A later Run restarts m_tOwnRunSince at the
        // moment it is called.
        if (m_State == State_Running && state != State_Running) m_tOwnElapsed += now - m_tOwnRunSince;
        if (state == State_Running && m_State != State_Running) m_tOwnRunSince = now;
        // A new run from Stopped starts its stream time at 0 again.
        if (state == State_Stopped) m_tOwnElapsed = 0;
        m_State = state;
        m_tStart = start;
    }
    // Threads that wait for a sample's time or for Run look at the new state.
    for (int i = 0; i < GetPinCount(); ++i)
        if (CBaseOutputPin* pin = GetPin(i)) pin->StateChanged();
}

// The returned clock carries a reference of its own, which the caller must release. While the
// filter runs, elapsed also counts the stretch that is still open.
CBaseFilter::StreamTiming CBaseFilter::GetStreamTiming() noexcept {
    lnt::CritSecLock timing(m_csTiming);
    StreamTiming t{m_State, m_pClock, m_tStart, m_tOwnElapsed};
    if (t.clock) t.clock->AddRef();
    if (m_State == State_Running) t.elapsed += OwnClockNow() - m_tOwnRunSince;
    return t;
}

// The timeout is ignored, because a state change finishes inside the call that makes it.
HRESULT STDMETHODCALLTYPE CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    lnt::CritSecLock lock(m_Lock);
    *state = m_State;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    lnt::CritSecLock lock(m_Lock);
    // The new clock gets its reference before the swap. The old one is released only after
    // m_csTiming is released, so Release never runs under the timing lock.
    if (clock) clock->AddRef();
    IReferenceClock* old;
    {
        lnt::CritSecLock timing(m_csTiming);
        old = m_pClock;
        m_pClock = clock;
    }
    if (old) old->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    lnt::CritSecLock lock(m_Lock);
    *clock = m_pClock;
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    *pins = nullptr;
    lnt::CritSecLock lock(m_Lock);
    SnapshotEnumerator<PinItems>* e = nullptr;
    try {
        e = new SnapshotEnumerator<PinItems>();
        for (int i = 0; i < GetPinCount(); ++i) {
            if (CBaseOutputPin* pin = GetPin(i)) {
                // Each pin is pushed before it is AddRef'd. If push_back throws, only pins already
                // in the vector hold references, and deleting e releases exactly those.
                e->items.items.push_back(pin);
                pin->AddRef();
            }
        }
    } catch (...) {
        delete e;
        return E_OUTOFMEMORY;
    }
    // The enumerator starts with no reference; this QueryInterface takes the caller's first one.
    return e->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(pins));
}

HRESULT STDMETHODCALLTYPE CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    lnt::CritSecLock lock(m_Lock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBaseOutputPin* p = GetPin(i);
        // wcscmp gives an exact, case-sensitive match on the pin name, and the first matching pin
        // wins.
        if (p && std::wcscmp(p->Name(), id) == 0) return GetInterface(static_cast<IPin*>(p), reinterpret_cast<void**>(pin));
    }
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    lnt::CritSecLock lock(m_Lock);
    // Names longer than MAX_FILTER_NAME - 1 characters are cut off, and the last slot is always a
    // terminator.
    std::wcsncpy(info->achName, m_Name, MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = L'\0';
    // The caller receives the graph with a reference added and must release it.
    info->pGraph = m_pGraph;
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    lnt::CritSecLock lock(m_Lock);
    // The graph pointer is stored without a reference; passing null leaves the graph and clears
    // the sink.
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
            // Kept without its reference: the sink is the graph, which outlives our membership.
            m_pSink = sink;
            sink->Release();
        }
    }
    if (name) {
        std::wcsncpy(m_Name, name, MAX_FILTER_NAME - 1);
        m_Name[MAX_FILTER_NAME - 1] = L'\0';
    } else {
        m_Name[0] = L'\0';
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryVendorInfo(LPWSTR* info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) noexcept {
    // The sink is read atomically without m_Lock, so streaming threads can raise events. With no
    // graph, the call returns E_NOTIMPL.
    IMediaEventSink* sink = m_pSink.load();
    if (!sink) return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pin) noexcept {
    IFilterGraph* graph;
    {
        lnt::CritSecLock lock(m_Lock);
        // The graph pointer is copied under the lock, and Reconnect is called only after the lock
        // is released.
        graph = m_pGraph;
    }
    if (!graph) return E_NOINTERFACE;
    return graph->Reconnect(pin);
}

}  // namespace dshow
