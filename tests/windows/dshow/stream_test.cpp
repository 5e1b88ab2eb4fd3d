// The source filter and its stream against a hand-written downstream pin: allocator fallback,
// the streaming thread's life with the filter state, and the end of a stream on an error.
#include <windows.h>
#include <strmif.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "dshow/media_type.h"
#include "dshow/source_filter.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr CLSID kClsidTestSource = {0x6f1e2d3c, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

class AutoEvent {
public:
    AutoEvent() : h_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~AutoEvent() { CloseHandle(h_); }
    void Set() { SetEvent(h_); }
    void Reset() { ResetEvent(h_); }
    bool Wait(DWORD ms = 10000) { return WaitForSingleObject(h_, ms) == WAIT_OBJECT_0; }
    HANDLE get() { return h_; }

private:
    HANDLE h_;
};

// A downstream input pin: no allocator of its own, counts samples and end-of-stream.
class FakeInputPin final : public IPin, public IMemInputPin {
public:
    std::atomic<int> received{0}, endOfStream{0};
    IMemAllocator* notified = nullptr;
    AutoEvent sampleArrived, streamEnded;
    IPin* connectedTo = nullptr;

    ~FakeInputPin() {
        if (notified) notified->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin) *ppv = static_cast<IPin*>(this);
        else if (riid == IID_IMemInputPin) *ppv = static_cast<IMemInputPin*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* from, const AM_MEDIA_TYPE*) override {
        connectedTo = from;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        connectedTo = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** p) override {
        *p = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* d) override {
        *d = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        ++endOfStream;
        streamEnded.Set();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** a) override {
        *a = nullptr;
        return VFW_E_NO_ALLOCATOR;
    }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* a, BOOL) override {
        a->AddRef();
        if (notified) notified->Release();
        notified = a;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample*) override {
        ++received;
        sampleArrived.Set();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample**, long, long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }
};

// A graph that only collects events.
class FakeGraph final : public IFilterGraph, public IMediaEventSink {
public:
    long lastCode = 0;
    LONG_PTR lastParam = 0;
    AutoEvent notified;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IFilterGraph) *ppv = static_cast<IFilterGraph*>(this);
        else if (riid == IID_IMediaEventSink) *ppv = static_cast<IMediaEventSink*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR p1, LONG_PTR) override {
        lastCode = code;
        lastParam = p1;
        notified.Set();
        return S_OK;
    }
};

class TestStream final : public dshow::CSourceStream {
public:
    TestStream(HRESULT* hr, dshow::CSource* filter) : CSourceStream(hr, filter, L"Out") {
        m_mt->majortype = MEDIATYPE_Video;
        m_mt->subtype = MEDIASUBTYPE_RGB24;
        m_mt->formattype = FORMAT_None;
    }
    ~TestStream() override { StopThread(); }
    std::atomic<int> threadStarts{0}, fills{0};
    std::atomic<int> failAfter{-1};  // FillBuffer fails from this count on
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override { return dshow::MediaTypesEqual(*mt, *m_mt) ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        return dshow::CopyMediaType(mt, m_mt.get());
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* p) override {
        p->cBuffers = 2;
        p->cbBuffer = 64;
        ALLOCATOR_PROPERTIES actual;
        return a->SetProperties(p, &actual);
    }
    HRESULT OnThreadCreate() override {
        ++threadStarts;
        return S_OK;
    }
    HRESULT FillBuffer(IMediaSample*) override {
        int n = fills++;
        if (failAfter >= 0 && n >= failAfter) return E_ACCESSDENIED;
        return S_OK;
    }
};

class TestSource final : public dshow::CSource {
public:
    TestSource() : CSource(nullptr, kClsidTestSource) {
        HRESULT hr = S_OK;
        stream = new TestStream(&hr, this);
    }
    TestStream* stream;
};

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        source = new TestSource();
        source->NonDelegatingAddRef();
        source->JoinFilterGraph(&graph, L"source");
    }
    void TearDown() override {
        source->Stop();
        source->NonDelegatingRelease();
        CoUninitialize();
    }
    FakeGraph graph;
    FakeInputPin downstream;
    TestSource* source = nullptr;
};

TEST_F(StreamTest, PeerWithoutAllocatorGetsTheSystemMemoryAllocator) {
    ASSERT_EQ(source->stream->Connect(&downstream, nullptr), S_OK);
    EXPECT_EQ(downstream.connectedTo, static_cast<IPin*>(source->stream));
    ASSERT_NE(downstream.notified, nullptr);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(downstream.notified->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 2);
    EXPECT_EQ(props.cbBuffer, 64);
    EXPECT_EQ(source->stream->Connect(&downstream, nullptr), VFW_E_ALREADY_CONNECTED);
    ComPtr<IPin> peer;
    EXPECT_EQ(source->stream->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(source->stream->Disconnect(), S_OK);
    EXPECT_EQ(source->stream->Disconnect(), S_FALSE);
    EXPECT_EQ(source->stream->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

TEST_F(StreamTest, ThreadStartsOncePerRunFromStoppedAndEndsWithStop) {
    // Unconnected: no thread.
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(source->stream->threadStarts, 0);

    ASSERT_EQ(source->stream->Connect(&downstream, nullptr), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(downstream.sampleArrived.Wait());
    EXPECT_EQ(source->stream->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(downstream.sampleArrived.Wait());
    EXPECT_EQ(source->stream->threadStarts, 1);

    ASSERT_EQ(source->Stop(), S_OK);  // returns after the thread has ended
    // A sample of the ended thread may have set the event after the last wait; the wait below
    // is for the new thread's first sample.
    downstream.sampleArrived.Reset();
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_TRUE(downstream.sampleArrived.Wait());
    EXPECT_EQ(source->stream->threadStarts, 2);
    EXPECT_EQ(downstream.endOfStream, 0);
}

TEST_F(StreamTest, FillBufferErrorEndsTheStreamWithErrorAbort) {
    ASSERT_EQ(source->stream->Connect(&downstream, nullptr), S_OK);
    source->stream->failAfter = 3;
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(downstream.streamEnded.Wait());
    ASSERT_TRUE(graph.notified.Wait());
    EXPECT_EQ(graph.lastCode, EC_ERRORABORT);
    EXPECT_EQ(graph.lastParam, static_cast<LONG_PTR>(E_ACCESSDENIED));
    EXPECT_EQ(downstream.received, 3);
    EXPECT_EQ(downstream.endOfStream, 1);
}

TEST_F(StreamTest, FilterAnswersItsPinsAndInfo) {
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(source->EnumPins(&pins), S_OK);
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    ASSERT_EQ(pins->Next(1, &pin, &fetched), S_OK);
    EXPECT_EQ(pin.Get(), static_cast<IPin*>(source->stream));
    ComPtr<IPin> none;
    EXPECT_EQ(pins->Next(1, &none, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    ComPtr<IPin> found;
    EXPECT_EQ(source->FindPin(L"Out", &found), S_OK);
    EXPECT_EQ(source->FindPin(L"In", &found), VFW_E_NOT_FOUND);
    FILTER_INFO info{};
    ASSERT_EQ(source->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"source");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
    info.pGraph->Release();
    FILTER_STATE state;
    EXPECT_EQ(source->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(pin.As(&quality), S_OK);
    EXPECT_EQ(quality->Notify(source, Quality{}), E_NOTIMPL);
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"Out");
    CoTaskMemFree(id);
}

}  // namespace
