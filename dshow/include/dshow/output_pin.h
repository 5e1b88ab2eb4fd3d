// The base output pin: connection with media-type enumeration on both sides, allocator
// negotiation through the peer's IMemInputPin (the system memory allocator when the peer offers
// none), and commit/decommit of the allocator with the filter's state. The pin's references
// count for its filter, which owns it.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "common/unique_handle.h"
#include "dshow/base_filter.h"
#include "dshow/media_type.h"
#include "dshow/unknown.h"

namespace dshow {

class CBaseOutputPin : public CUnknown, public IPin, public IQualityControl {
public:
    CBaseOutputPin(CBaseFilter* filter, lnt::CriticalSection& lock, HRESULT* hr, LPCWSTR name) noexcept;
    ~CBaseOutputPin() override;

    // IUnknown: the pin answers its own interfaces, the filter keeps the count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return NonDelegatingQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_pFilter->GetOwner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_pFilter->GetOwner()->Release(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // What a concrete pin provides. Called on the thread that connects (under the state lock).
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
    // Fills *mt (empty on entry) with the type at `position`; VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* mt);
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

    // Filter state changes, on the thread that changes the state, under the state lock.
    virtual HRESULT Active();    // leaving Stopped
    virtual HRESULT Inactive();  // entering Stopped
    // After every state change of the filter, under the state lock.
    virtual void StateChanged() noexcept {}

    // IPin: application and graph threads.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl: quality messages from downstream are not acted on.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality q) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

    // Streaming thread: an empty sample from the allocator (blocks until one is free), its
    // delivery to the peer, and the end of the stream.
    HRESULT GetDeliveryBuffer(IMediaSample** sample) noexcept;
    HRESULT Deliver(IMediaSample* sample) noexcept;
    HRESULT DeliverEndOfStream() noexcept;

    bool IsConnected() const noexcept { return m_pConnected != nullptr; }
    const wchar_t* Name() const noexcept { return m_Name; }
    CBaseFilter* Filter() const noexcept { return m_pFilter; }

protected:
    // The connection media type; it stays when the pin disconnects.
    MediaType m_mt;
    lnt::CriticalSection& m_Lock;

private:
    HRESULT TryTypes(IPin* receivePin, IEnumMediaTypes* types, const AM_MEDIA_TYPE* partial);
    HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* mt);
    HRESULT DecideAllocator(IPin* receivePin);
    void BreakConnection() noexcept;

    CBaseFilter* const m_pFilter;
    WCHAR m_Name[MAX_PIN_NAME] = {};
    IPin* m_pConnected = nullptr;        // referenced
    IMemInputPin* m_pInputPin = nullptr;  // referenced
    IMemAllocator* m_pAllocator = nullptr;  // referenced
};

}  // namespace dshow
