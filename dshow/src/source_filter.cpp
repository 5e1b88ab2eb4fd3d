#include "dshow/source_filter.h"

#include <wrl/client.h>

#include <algorithm>

#include <evcode.h>

#include "common/hresult.h"

using Microsoft::WRL::ComPtr;

namespace dshow {

CSource::CSource(IUnknown* outer, REFCLSID clsid) noexcept : CBaseFilter(outer, m_cStateLock, clsid) {}

CSource::~CSource() {
    // Each stream's destructor takes itself out of the list.
    while (!m_paStreams.empty()) delete m_paStreams.back();
}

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
    : CBaseOutputPin(filter, filter->StateLock(), hr, pinName), m_pSource(filter) {
    HRESULT added = filter->AddPin(this);
    if (FAILED(added) && hr) *hr = added;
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
    // Decommitting wakes a thread that waits in GetBuffer; its next GetBuffer fails.
    HRESULT hr = CBaseOutputPin::Inactive();
    StopThread();
    return hr;
}

void CSourceStream::StopThread() noexcept {
    if (!m_hThread) return;
    m_bStop = true;
    WaitForSingleObject(m_hThread.get(), INFINITE);
    m_hThread.reset();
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
    while (!m_bStop) {
        ComPtr<IMediaSample> sample;
        if (FAILED(GetDeliveryBuffer(&sample)) || !sample) break;  // decommitted: stopping
        if (m_bStop) break;
        hr = FillBuffer(sample.Get());
        if (hr == S_OK) {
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
