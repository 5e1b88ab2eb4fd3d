#include "dshow/source_filter.h"

#include <wrl/client.h>

#include <algorithm>

#include <evcode.h>

#include "common/hresult.h"

using Microsoft::WRL::ComPtr;

namespace dshow {

CSource::CSource(IUnknown* outer, REFCLSID clsid) noexcept : CBaseFilter(outer, m_cStateLock, clsid) {}

CSource::~CSource() {
    // Each stream's destructor ends its thread and takes itself out of the list.
    while (!m_paStreams.empty()) delete m_paStreams.back();
}

HRESULT STDMETHODCALLTYPE CSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CSource::GetState(DWORD timeoutMs, FILTER_STATE* state) {
    HRESULT hr = CBaseFilter::GetState(timeoutMs, state);
    // A live source has nothing to show before it runs; the graph must not wait for a cue.
    if (hr == S_OK && *state == State_Paused) return VFW_S_CANT_CUE;
    return hr;
}

ULONG STDMETHODCALLTYPE CSource::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

int CSource::GetPinCount() {
    lnt::CritSecLock lock(m_cStateLock);
    return static_cast<int>(m_paStreams.size());
}

CBaseOutputPin* CSource::GetPin(int n) {
    lnt::CritSecLock lock(m_cStateLock);
    if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
    return m_paStreams[static_cast<size_t>(n)];
}

HRESULT CSource::AddPin(CSourceStream* stream) noexcept {
    lnt::CritSecLock lock(m_cStateLock);
    try {
        m_paStreams.push_back(stream);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CSource::RemovePin(CSourceStream* stream) noexcept {
    lnt::CritSecLock lock(m_cStateLock);
    auto it = std::find(m_paStreams.begin(), m_paStreams.end(), stream);
    if (it != m_paStreams.end()) m_paStreams.erase(it);
}

CSourceStream::CSourceStream(HRESULT* hr, CSource* filter, LPCWSTR pinName) noexcept
    : CBaseOutputPin(filter, filter->StateLock(), hr, pinName),
      m_pSource(filter),
      m_hWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hAdvise(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    HRESULT added = filter->AddPin(this);
    if (FAILED(added) && hr) *hr = added;
    if ((!m_hWake || !m_hAdvise) && hr && SUCCEEDED(*hr)) *hr = E_OUTOFMEMORY;
}

CSourceStream::~CSourceStream() {
    StopThread();
    m_pSource->RemovePin(this);
}

HRESULT CSourceStream::Active() {
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (m_hThread) return S_OK;
    m_bStop = false;
    m_hThread.reset(CreateThread(nullptr, 0, &CSourceStream::ThreadProc, this, 0, nullptr));
    if (!m_hThread) {
        hr = lnt::HResultFromLastError();
        CBaseOutputPin::Inactive();
        return hr;
    }
    return S_OK;
}

HRESULT CSourceStream::Inactive() {
    m_bStop = true;
    if (m_hWake) SetEvent(m_hWake.get());
    // Decommitting wakes a thread that waits in GetBuffer; its next GetBuffer fails.
    HRESULT hr = CBaseOutputPin::Inactive();
    StopThread();
    return hr;
}

void CSourceStream::StateChanged() noexcept {
    if (m_hWake) SetEvent(m_hWake.get());
}

void CSourceStream::StopThread() noexcept {
    if (!m_hThread) return;
    m_bStop = true;
    if (m_hWake) SetEvent(m_hWake.get());
    // A filter released while it still runs: nobody decommitted the allocator, and the thread
    // may wait for a sample that only decommitting hands back.
    if (IsConnected()) CBaseOutputPin::Inactive();
    WaitForSingleObject(m_hThread.get(), INFINITE);
    m_hThread.reset();
}

bool CSourceStream::WaitUntilDue(const REFERENCE_TIME* due) noexcept {
    while (!m_bStop) {
        CBaseFilter::StreamTiming t = Filter()->GetStreamTiming();
        ComPtr<IReferenceClock> clock;
        clock.Attach(t.clock);
        if (t.state != State_Running) {
            // Paused: a live source holds its samples until Run (or the end of the stream).
            WaitForSingleObject(m_hWake.get(), INFINITE);
            continue;
        }
        if (!due) return true;

        REFERENCE_TIME now = t.elapsed;
        if (clock) {
            REFERENCE_TIME clockNow = 0;
            if (FAILED(clock->GetTime(&clockNow))) return true;  // a clock that cannot tell: no pace
            now = clockNow - t.start;
        }
        if (now >= *due) return true;

        if (clock) {
            DWORD_PTR cookie = 0;
            HEVENT event = reinterpret_cast<HEVENT>(m_hAdvise.get());
            if (SUCCEEDED(clock->AdviseTime(t.start, *due, event, &cookie))) {
                HANDLE handles[2] = {m_hWake.get(), m_hAdvise.get()};
                WaitForMultipleObjects(2, handles, FALSE, INFINITE);
                // Late or early, the loop reads the clock again: a stale signal from a cancelled
                // advise costs one more look, never an early sample.
                clock->Unadvise(cookie);
                continue;
            }
        }
        // No clock, or one that refuses advice: a timed wait that a state change cuts short.
        const REFERENCE_TIME left = *due - now;
        const REFERENCE_TIME ms = (left + 9999) / 10000;
        WaitForSingleObject(m_hWake.get(), static_cast<DWORD>(ms < 60000 ? ms : 60000));
    }
    return false;
}

DWORD WINAPI CSourceStream::ThreadProc(void* self) {
    // The thread calls into COM objects of other filters, and the program start in
    // OnThreadCreate may go through the shell.
    HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CSourceStream*>(self)->DoBufferProcessingLoop();
    if (SUCCEEDED(co)) CoUninitialize();
    return 0;
}

void CSourceStream::DoBufferProcessingLoop() noexcept {
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        DeliverEndOfStream();
        Filter()->NotifyEvent(EC_ERRORABORT, hr, 0);
        OnThreadDestroy();
        return;
    }
    // A live stream stamps its samples back to back: the previous sample's end is when the next
    // one is due. Waiting for that before FillBuffer gives the sample the freshest picture.
    REFERENCE_TIME nextDue = 0;
    bool haveNextDue = false;
    while (!m_bStop) {
        if (!WaitUntilDue(haveNextDue ? &nextDue : nullptr)) break;
        ComPtr<IMediaSample> sample;
        if (FAILED(GetDeliveryBuffer(&sample)) || !sample) break;  // decommitted: stopping
        if (m_bStop) break;
        hr = FillBuffer(sample.Get());
        if (hr == S_OK) {
            REFERENCE_TIME start = 0, stop = 0;
            HRESULT timed = sample->GetTime(&start, &stop);
            haveNextDue = SUCCEEDED(timed);
            nextDue = timed == S_OK ? stop : start;
            // The stamp FillBuffer gave may lie later than expected (or the filter was paused
            // meanwhile): the sample still leaves no earlier than its time.
            if (!WaitUntilDue(SUCCEEDED(timed) ? &start : nullptr)) break;
            // A peer that refuses (flushing, stopped, S_FALSE) wants no more samples.
            if (Deliver(sample.Get()) != S_OK) break;
        } else if (hr == S_FALSE) {
            DeliverEndOfStream();
            break;
        } else {
            DeliverEndOfStream();
            Filter()->NotifyEvent(EC_ERRORABORT, hr, 0);
            break;
        }
    }
    OnThreadDestroy();
}

}  // namespace dshow
