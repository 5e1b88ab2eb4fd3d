/*
 * Implements an output pin that connects to a peer input pin, settles on a media type, and picks
 * an allocator. Connect tries a full type directly. Otherwise it walks the peer's types and then
 * its own through TryTypes, and each candidate goes through AttemptConnection, which calls
 * CheckMediaType, ReceiveConnection on the peer, and DecideAllocator. The connected peer, its
 * IMemInputPin and the allocator are held as counted references, and BreakConnection releases all
 * three. The pin is aggregated into its filter's owner, and the filter's Pause and Stop commit and
 * decommit the allocator through Active and Inactive.
 */
#include "dshow/output_pin.h"

#include <wrl/client.h>

#include <cstring>
#include <cwchar>

#include "enumerators.h"

using Microsoft::WRL::ComPtr;

namespace dshow {

CBaseOutputPin::CBaseOutputPin(CBaseFilter* filter, lnt::CriticalSection& lock, HRESULT*,
                               LPCWSTR name) noexcept
    : CUnknown(filter->GetOwner()), m_Lock(lock), m_pFilter(filter) {
    if (name) {
        // Pin names are cut off at MAX_PIN_NAME - 1 characters.
        std::wcsncpy(m_Name, name, MAX_PIN_NAME - 1);
        m_Name[MAX_PIN_NAME - 1] = L'\0';
    }
}

CBaseOutputPin::~CBaseOutputPin() { BreakConnection(); }

HRESULT STDMETHODCALLTYPE CBaseOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered with the IPin pointer. Anything other than IPin, IQualityControl or
    // IUnknown gets E_NOINTERFACE without asking CUnknown.
    if (riid == IID_IPin || riid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return E_NOINTERFACE;
}

// mt must not be null; it is copied deeply.
HRESULT CBaseOutputPin::SetMediaType(const AM_MEDIA_TYPE* mt) { return m_mt.Set(*mt); }

HRESULT CBaseOutputPin::Active() {
    // A pin that is not connected has no allocator, so it reports VFW_E_NO_ALLOCATOR. The filter
    // skips unconnected pins for this reason.
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

void CBaseOutputPin::BreakConnection() noexcept {
    // Each reference is released and its pointer is cleared, so a second call does nothing.
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pInputPin) m_pInputPin->Release();
    if (m_pConnected) m_pConnected->Release();
    m_pAllocator = nullptr;
    m_pInputPin = nullptr;
    m_pConnected = nullptr;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
    if (!receivePin) return E_POINTER;
    lnt::CritSecLock lock(m_Lock);
    if (m_pConnected) return VFW_E_ALREADY_CONNECTED;
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;

    // A fully specified type is tried alone. A partial type, or no type, only filters the
    // candidates below.
    if (mt && !IsPartialType(*mt)) return AttemptConnection(receivePin, mt);

    // The peer's own preferences first, then ours.
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    ComPtr<IEnumMediaTypes> theirs;
    if (SUCCEEDED(receivePin->EnumMediaTypes(&theirs)) && theirs) {
        HRESULT hr = TryTypes(receivePin, theirs.Get(), mt);
        if (SUCCEEDED(hr)) return hr;
    }
    ComPtr<IEnumMediaTypes> ours;
    if (SUCCEEDED(EnumMediaTypes(&ours)) && ours) {
        HRESULT hr = TryTypes(receivePin, ours.Get(), mt);
        if (SUCCEEDED(hr)) return hr;
        // Only a failure from our own list replaces the generic result; failures while trying the
        // peer's list are not reported.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) result = hr;
    }
    return result;
}

HRESULT CBaseOutputPin::TryTypes(IPin* receivePin, IEnumMediaTypes* types, const AM_MEDIA_TYPE* partial) {
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    AM_MEDIA_TYPE* candidate = nullptr;
    ULONG fetched = 0;
    // Candidates are fetched one at a time until the enumerator runs out or a connection succeeds.
    while (types->Next(1, &candidate, &fetched) == S_OK && fetched == 1 && candidate) {
        HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
        if (!partial || MatchesPartialType(*candidate, *partial)) hr = AttemptConnection(receivePin, candidate);
        // Each candidate belongs to this function and is freed whether or not it was tried.
        DeleteMediaType(candidate);
        candidate = nullptr;
        if (SUCCEEDED(hr)) return hr;
        // The most recent failure other than "no acceptable types" is the one returned.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
    }
    return last;
}

HRESULT CBaseOutputPin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
    if (CheckMediaType(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = SetMediaType(mt);
    if (FAILED(hr)) return hr;
    // The peer is recorded and referenced before ReceiveConnection, so BreakConnection releases it
    // on every failure path below.
    m_pConnected = receivePin;
    m_pConnected->AddRef();
    hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), mt);
    if (SUCCEEDED(hr)) {
        hr = DecideAllocator(receivePin);
        if (SUCCEEDED(hr)) return S_OK;
        // The peer accepted the connection, but no allocator could be settled, so the peer is
        // disconnected too.
        receivePin->Disconnect();
    }
    BreakConnection();
    return hr;
}

HRESULT CBaseOutputPin::DecideAllocator(IPin* receivePin) {
    ComPtr<IMemInputPin> input;
    if (FAILED(receivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.GetAddressOf()))) || !input)
        return VFW_E_NO_TRANSPORT;

    ALLOCATOR_PROPERTIES wanted{};
    // If the peer states no requirements, the requested properties stay all zero.
    if (FAILED(input->GetAllocatorRequirements(&wanted))) wanted = ALLOCATOR_PROPERTIES{};
    // A peer without requirements proposes alignment 0, which no allocator accepts.
    if (wanted.cbAlign == 0) wanted.cbAlign = 1;

    ComPtr<IMemAllocator> allocator;
    HRESULT hr = input->GetAllocator(&allocator);
    if (SUCCEEDED(hr) && allocator) {
        ALLOCATOR_PROPERTIES props = wanted;
        // DecideBufferSize sizes the peer's allocator. NotifyAllocator with FALSE tells the peer
        // the samples are not read-only.
        hr = DecideBufferSize(allocator.Get(), &props);
        if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator.Get(), FALSE);
    } else {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        // The peer has no allocator for us, or not one that fits: the system memory allocator.
        allocator.Reset();
        // CoCreateInstance needs COM to be initialized on the calling thread.
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                              reinterpret_cast<void**>(allocator.GetAddressOf()));
        if (FAILED(hr)) return hr;
        ALLOCATOR_PROPERTIES props = wanted;
        hr = DecideBufferSize(allocator.Get(), &props);
        if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator.Get(), FALSE);
        if (FAILED(hr)) return hr;
    }
    // Detach hands the references held by the ComPtrs over to the members.
    m_pInputPin = input.Detach();
    m_pAllocator = allocator.Detach();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) {
    return E_UNEXPECTED;  // an output pin only connects, it is never connected to
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::Disconnect() {
    lnt::CritSecLock lock(m_Lock);
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    if (!m_pConnected) return S_FALSE;
    // The allocator is decommitted before its reference is dropped.
    if (m_pAllocator) m_pAllocator->Decommit();
    BreakConnection();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    lnt::CritSecLock lock(m_Lock);
    *pin = m_pConnected;
    // When not connected, *pin has just been set to null.
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    m_pConnected->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    lnt::CritSecLock lock(m_Lock);
    if (!m_pConnected) {
        *mt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(mt, m_mt.get());
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    // The caller receives the filter with a reference added and must release it.
    info->pFilter = m_pFilter;
    m_pFilter->AddRef();
    info->dir = PINDIR_OUTPUT;
    std::wcsncpy(info->achName, m_Name, MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = L'\0';
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    // The byte count includes the terminator. The caller frees the string with CoTaskMemFree.
    size_t bytes = (std::wcslen(m_Name) + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, m_Name, bytes);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    // Any answer from CheckMediaType other than S_OK becomes S_FALSE.
    return CheckMediaType(mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    *types = nullptr;
    SnapshotEnumerator<TypeItems>* e = nullptr;
    try {
        // The allocation happens before the lock is taken; the types are gathered under m_Lock so
        // the list is consistent.
        e = new SnapshotEnumerator<TypeItems>();
        lnt::CritSecLock lock(m_Lock);
        for (int position = 0;; ++position) {
            AM_MEDIA_TYPE mt{};
            HRESULT hr = GetMediaType(position, &mt);
            // Any result other than S_OK ends the list. The type from the ending call is freed,
            // since GetMediaType may have filled it partly.
            if (hr != S_OK) {
                FreeMediaType(mt);
                break;
            }
            // The vector takes over the format block and pUnk reference of mt.
            e->items.items.push_back(mt);
        }
    } catch (...) {
        delete e;
        return E_OUTOFMEMORY;
    }
    return e->NonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(types));
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
// Stream and flush notifications travel from output to input, so an output pin never accepts them.
HRESULT STDMETHODCALLTYPE CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE CBaseOutputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

HRESULT STDMETHODCALLTYPE CBaseOutputPin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CBaseOutputPin::SetSink(IQualityControl*) { return S_OK; }

// The streaming thread reads these pointers without the pin lock: they change only while the
// filter is stopped, and the thread runs only while it is not.
HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample) noexcept {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // A buffer is requested with no start or end times and no flags.
    return m_pAllocator->GetBuffer(sample, nullptr, nullptr, 0);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) noexcept {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    // The sample is passed to the peer through IMemInputPin::Receive.
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() noexcept {
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    return m_pConnected->EndOfStream();
}

}  // namespace dshow
