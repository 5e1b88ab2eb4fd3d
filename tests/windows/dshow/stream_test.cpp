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
#include <mutex>
#include <new>
#include <vector>

#include "dshow/media_type.h"
#include "dshow/source_filter.h"
#include "../common/sink_pin.h"

using Microsoft::WRL::ComPtr;
using lnt::test::ProcessCpuTime;
using lnt::test::SteadyNow;

namespace {

// Class identifier handed to the CSource base for the test filter; nothing else in the file reads
// it.
constexpr CLSID kClsidTestSource = {0x6f1e2d3c, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Wraps an unnamed, auto-reset event that starts unsignalled. Each Set releases at most one Wait,
// and a successful Wait clears the event again.
class AutoEvent {
public:
    AutoEvent() : h_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~AutoEvent() { CloseHandle(h_); }
    void Set() { SetEvent(h_); }
    void Reset() { ResetEvent(h_); }
    // Returns false on a timeout or a failed wait. The default limit is 10 s, so a stream that
    // never delivers fails the test instead of hanging it.
    bool Wait(DWORD ms = 10000) { return WaitForSingleObject(h_, ms) == WAIT_OBJECT_0; }
    HANDLE get() { return h_; }

private:
    HANDLE h_;
};

// A downstream input pin like a capture sink: no allocator of its own, takes every sample the
// moment it comes (no waiting for its time), counts samples and end-of-stream.
class FakeInputPin final : public lnt::test::SinkPinBase {
public:
    // Written by the streaming thread and read by the test thread, so they are atomic.
    std::atomic<int> received{0}, endOfStream{0};
    // sampleArrived is set by every Receive and streamEnded by every EndOfStream. Because they
    // reset themselves, a Wait needs a signal that came after the previous Wait.
    AutoEvent sampleArrived, streamEnded;
    // Set by ReceiveConnection and cleared by Disconnect. The pacing test uses it to connect only
    // once across its two cases.
    IPin* connectedTo = nullptr;
    // With hold on, Receive keeps an extra reference to every sample. The allocator's buffers then
    // never come back, and the source has no free sample to fill.
    std::atomic<bool> hold{false};  // keep every sample: the allocator runs dry
    // Guards stamps, arrivals and held, which Receive fills on the streaming thread while the test
    // thread reads them.
    std::mutex lock;
    // Parallel lists: index i holds the start stamp of the i-th sample and its SteadyNow() arrival
    // time.
    std::vector<REFERENCE_TIME> stamps, arrivals;
    std::vector<IMediaSample*> held;

    // Drops any samples still kept, so their references do not outlive the pin.
    ~FakeInputPin() { ReleaseHeld(); }
    // Releases the references that Receive took while hold was set, under the same lock Receive
    // uses.
    void ReleaseHeld() {
        std::lock_guard<std::mutex> g(lock);
        for (IMediaSample* s : held) s->Release();
        held.clear();
    }
    // Counts arrivals at or after t, in SteadyNow units. For example, arrivals {100, 200, 300}
    // with t = 200 give 2.
    int ArrivedSince(REFERENCE_TIME t) {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (REFERENCE_TIME a : arrivals) n += a >= t;
        return n;
    }
    // Answers IPin and IMemInputPin from the same object. The second is how the source hands
    // samples and the allocator to this pin.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin) *ppv = static_cast<IPin*>(this);
        else if (riid == IID_IMemInputPin) *ppv = static_cast<IMemInputPin*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Fixed counts: the pin lives on the stack or in the fixture, not by COM references, so it
    // must outlive every user. Neither value is zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // IPin
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* from, const AM_MEDIA_TYPE*) override {
        connectedTo = from;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        connectedTo = nullptr;
        return S_OK;
    }
    // Reports no connection whatever connectedTo holds; the tests check connections from the
    // source pin's side.
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** p) override {
        *p = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    // Accepts every type, so the source's first offered type decides the connection.
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        ++endOfStream;
        streamEnded.Set();
        return S_OK;
    }
    // Records the stamp and the arrival under the lock, then counts and signals outside it. It
    // returns at once, so the delivery pace is the source's alone.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
        {
            std::lock_guard<std::mutex> g(lock);
            // Both start and stop begin as -1; start stays -1 if GetTime does not write it.
            REFERENCE_TIME start = -1, stop = -1;
            sample->GetTime(&start, &stop);
            stamps.push_back(start);
            arrivals.push_back(SteadyNow());
            if (hold) {
                sample->AddRef();
                held.push_back(sample);
            }
        }
        // Incremented only after the push_back, so a reader that sees received == n finds at least
        // n entries in stamps and arrivals.
        ++received;
        sampleArrived.Set();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample**, long, long*) override { return E_NOTIMPL; }
};

// A graph that only collects events.
class FakeGraph final : public IFilterGraph, public IMediaEventSink {
public:
    // Code and first parameter of the latest Notify. They are written on the streaming thread and
    // read after notified.Wait.
    long lastCode = 0;
    LONG_PTR lastParam = 0;
    AutoEvent notified;
    // Exposes IMediaEventSink, through which the filter reports events once JoinFilterGraph has
    // given it this graph.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IFilterGraph) *ppv = static_cast<IFilterGraph*>(this);
        else if (riid == IID_IMediaEventSink) *ppv = static_cast<IMediaEventSink*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Fixed counts, as in FakeInputPin: the fixture owns this object.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Every graph-editing call fails. The tests only watch events.
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    // Keeps the event code and its first parameter; the second is dropped.
    HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR p1, LONG_PTR) override {
        lastCode = code;
        lastParam = p1;
        notified.Set();
        return S_OK;
    }
};

// A stream with a single media type (video, RGB24, no format block). It counts thread starts and
// FillBuffer calls, and can fail on demand or stamp its samples.
class TestStream final : public dshow::CSourceStream {
public:
    // "Out" is the pin name that FindPin and QueryId are expected to return. The hr the base
    // reports is not read.
    TestStream(HRESULT* hr, dshow::CSource* filter) : CSourceStream(hr, filter, L"Out") {
        m_mt->majortype = MEDIATYPE_Video;
        m_mt->subtype = MEDIASUBTYPE_RGB24;
        m_mt->formattype = FORMAT_None;
    }
    // StopThread runs here, while the members that FillBuffer and OnThreadDestroy touch still
    // exist.
    ~TestStream() override { StopThread(); }
    // fills counts every FillBuffer call, including the failing ones.
    std::atomic<int> threadStarts{0}, fills{0};
    // -1 disables failing. With failAfter = 3, calls 0, 1 and 2 succeed and call 3 returns
    // E_ACCESSDENIED, so exactly 3 samples reach the sink.
    std::atomic<int> failAfter{-1};  // FillBuffer fails from this count on
    // 666666 units of 100 ns is about 66.7 ms, which gives 15 samples a second.
    std::atomic<bool> stamp{false};   // stamp the samples 666666 apart, as a live camera does
    // Only an exact match with the stream's own type is accepted; anything else gets S_FALSE.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override { return dshow::MediaTypesEqual(*mt, *m_mt) ? S_OK : S_FALSE; }
    // A single type at position 0. Larger positions end the enumeration, and negative ones are
    // invalid.
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        return dshow::CopyMediaType(mt, m_mt.get());
    }
    // Asks for 2 buffers of 64 bytes and ignores what the allocator actually grants. The first
    // test reads the same 2 and 64 back, and the release test relies on the two buffers running
    // out.
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* p) override {
        p->cBuffers = 2;
        p->cbBuffer = 64;
        ALLOCATOR_PROPERTIES actual;
        return a->SetProperties(p, &actual);
    }
    // threadStarts counts how many times a streaming thread was created.
    HRESULT OnThreadCreate() override {
        ++threadStarts;
        return S_OK;
    }
    // The post-increment makes n the 0-based index of this call.
    HRESULT FillBuffer(IMediaSample* sample) override {
        int n = fills++;
        if (failAfter >= 0 && n >= failAfter) return E_ACCESSDENIED;
        if (stamp) {
            // Sample k gets [k·kFrame, (k+1)·kFrame). For example, stamped = 2 gives 1333332 to
            // 1999998.
            REFERENCE_TIME start = static_cast<REFERENCE_TIME>(stamped) * kFrame, stop = start + kFrame;
            ++stamped;
            sample->SetTime(&start, &stop);
        }
        return S_OK;
    }
    // Resetting here makes every new thread stamp from 0, while Pause and Run on the same thread
    // continue the count. stamped is touched only on the streaming thread.
    HRESULT OnThreadDestroy() override {
        stamped = 0;
        return S_OK;
    }
    static constexpr REFERENCE_TIME kFrame = 666666;
    int stamped = 0;
};

// A CSource whose one output pin is a TestStream built against this filter.
class TestSource final : public dshow::CSource {
public:
    TestSource() : CSource(nullptr, kClsidTestSource) {
        HRESULT hr = S_OK;
        stream = new TestStream(&hr, this);
    }
    // Kept as the concrete type so tests reach the counters and the switches directly.
    TestStream* stream;
};

// Each test gets a fresh filter that has joined FakeGraph under the name "source", which
// QueryFilterInfo checks.
class StreamTest : public ::testing::Test {
protected:
    // A multithreaded apartment is used because the filter streams on its own thread. The filter
    // has no outer object, so it is held through the non-delegating AddRef.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        source = new TestSource();
        source->NonDelegatingAddRef();
        source->JoinFilterGraph(&graph, L"source");
    }
    // Stop comes first, so the streaming thread has ended before the filter is released and before
    // graph and downstream are destroyed after this.
    void TearDown() override {
        source->Stop();
        source->NonDelegatingRelease();
        CoUninitialize();
    }
    // Members, so that they outlive the filter's streaming thread within each test.
    FakeGraph graph;
    FakeInputPin downstream;
    TestSource* source = nullptr;
};

// Connecting without a type lets the source offer its own. The sink brings no allocator, so the
// one it ends up with must carry DecideBufferSize's 2 × 64 bytes.
TEST_F(StreamTest, PeerWithoutAllocatorGetsTheSystemMemoryAllocator) {
    ASSERT_EQ(source->stream->Connect(&downstream, nullptr), S_OK);
    EXPECT_EQ(downstream.connectedTo, static_cast<IPin*>(source->stream));
    // allocator is whatever the sink pin was handed during the connection.
    ASSERT_NE(downstream.allocator, nullptr);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(downstream.allocator->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 2);
    EXPECT_EQ(props.cbBuffer, 64);
    // A second Connect on a connected pin is refused without touching the connection.
    EXPECT_EQ(source->stream->Connect(&downstream, nullptr), VFW_E_ALREADY_CONNECTED);
    ComPtr<IPin> peer;
    EXPECT_EQ(source->stream->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(source->stream->Disconnect(), S_OK);
    // A second Disconnect finds nothing to undo and returns S_FALSE, not an error.
    EXPECT_EQ(source->stream->Disconnect(), S_FALSE);
    EXPECT_EQ(source->stream->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

TEST_F(StreamTest, ThreadStartsOncePerRunFromStoppedAndEndsWithStop) {
    // Unconnected: no thread.
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(source->stream->threadStarts, 0);

    ASSERT_EQ(source->stream->Connect(&downstream, nullptr), S_OK);
    // Run from Stopped starts the thread. Pause and Run after it keep that same thread, so the
    // count is still 1.
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(downstream.sampleArrived.Wait());
    // A running pin refuses to disconnect.
    EXPECT_EQ(source->stream->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(downstream.sampleArrived.Wait());
    EXPECT_EQ(source->stream->threadStarts, 1);

    ASSERT_EQ(source->Stop(), S_OK);  // returns after the thread has ended
    downstream.sampleArrived.Reset();  // a sample of the ended run must not count
    ASSERT_EQ(source->Pause(), S_OK);
    FILTER_STATE state;
    EXPECT_EQ(source->GetState(0, &state), VFW_S_CANT_CUE);  // live: nothing to cue while paused
    EXPECT_EQ(state, State_Paused);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(downstream.sampleArrived.Wait());
    // A Run after a Stop starts a new thread: two in all.
    EXPECT_EQ(source->stream->threadStarts, 2);
    // Stopping is not an end of stream, so the sink never got EndOfStream.
    EXPECT_EQ(downstream.endOfStream, 0);
}

TEST_F(StreamTest, FillBufferErrorEndsTheStreamWithErrorAbort) {
    ASSERT_EQ(source->stream->Connect(&downstream, nullptr), S_OK);
    // Three samples succeed, then FillBuffer fails.
    source->stream->failAfter = 3;
    ASSERT_EQ(source->Run(0), S_OK);
    // The sink's end of stream and the graph's event are awaited separately; both must come.
    ASSERT_TRUE(downstream.streamEnded.Wait());
    ASSERT_TRUE(graph.notified.Wait());
    EXPECT_EQ(graph.lastCode, EC_ERRORABORT);
    // The event's first parameter carries FillBuffer's own failure code.
    EXPECT_EQ(graph.lastParam, static_cast<LONG_PTR>(E_ACCESSDENIED));
    EXPECT_EQ(downstream.received, 3);
    EXPECT_EQ(downstream.endOfStream, 1);
}

// Checks the filter's introspection while stopped: one pin named "Out", its name and graph, its
// state, and quality notifications.
TEST_F(StreamTest, FilterAnswersItsPinsAndInfo) {
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(source->EnumPins(&pins), S_OK);
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    ASSERT_EQ(pins->Next(1, &pin, &fetched), S_OK);
    EXPECT_EQ(pin.Get(), static_cast<IPin*>(source->stream));
    ComPtr<IPin> none;
    // Enumerating past the only pin gives S_FALSE and fetches nothing.
    EXPECT_EQ(pins->Next(1, &none, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    ComPtr<IPin> found;
    EXPECT_EQ(source->FindPin(L"Out", &found), S_OK);
    EXPECT_EQ(source->FindPin(L"In", &found), VFW_E_NOT_FOUND);
    FILTER_INFO info{};
    ASSERT_EQ(source->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"source");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
    // QueryFilterInfo adds a reference to the graph, which the caller gives back.
    info.pGraph->Release();
    FILTER_STATE state;
    // Stopped gives a plain S_OK, unlike the VFW_S_CANT_CUE that a paused live filter reports.
    EXPECT_EQ(source->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(pin.As(&quality), S_OK);
    // The pin does not take quality notifications.
    EXPECT_EQ(quality->Notify(source, Quality{}), E_NOTIMPL);
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"Out");
    // QueryId returns task memory that the caller frees.
    CoTaskMemFree(id);
}

// One run of the pacing test: its trace label and whether the graph gets a clock.
struct PaceCase {
    const char* what;
    bool clock;
};

// A sink that takes samples as they come gets them at the pace of their stamps, on the graph's
// clock or, with none, on the filter's own; waiting costs the process next to nothing.
TEST_F(StreamTest, LiveStreamPacesSamplesToTheirStampsWithAndWithoutAClock) {
    // The "own clock" case runs first on the fixture's filter, then "system clock" on the same
    // filter, so the pin is connected only once.
    for (const PaceCase& c : {PaceCase{"own clock", false}, PaceCase{"system clock", true}}) {
        SCOPED_TRACE(c.what);
        ComPtr<IReferenceClock> clock;
        if (c.clock) {
            ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&clock)), S_OK);
        }
        // With the ComPtr empty this passes nullptr, and the filter must pace on its own timing.
        ASSERT_EQ(source->SetSyncSource(clock.Get()), S_OK);
        if (!downstream.connectedTo) {
            ASSERT_EQ(source->stream->Connect(&downstream, nullptr), S_OK);
        }
        source->stream->stamp = true;
        {
            std::lock_guard<std::mutex> g(downstream.lock);
            downstream.stamps.clear();
            downstream.arrivals.clear();
        }
        REFERENCE_TIME start = 0;
        // With a clock, the stream starts at the clock's present time; without one, it starts at
        // 0.
        if (clock) clock->GetTime(&start);
        // Wall time and process CPU time in 100 ns units, taken just before Run.
        const REFERENCE_TIME wallStart = SteadyNow(), cpuStart = ProcessCpuTime();
        ASSERT_EQ(source->Run(start), S_OK);
        // The test thread sleeps while the streaming thread delivers.
        Sleep(2000);
        const REFERENCE_TIME wall = SteadyNow() - wallStart, cpu = ProcessCpuTime() - cpuStart;
        ASSERT_EQ(source->Stop(), S_OK);

        std::lock_guard<std::mutex> g(downstream.lock);
        // 15 per second over 2 s, and the one due at 0.
        EXPECT_GE(downstream.stamps.size(), 24u);
        EXPECT_LE(downstream.stamps.size(), 35u);
        for (size_t i = 0; i < downstream.stamps.size(); ++i) {
            // Stamps start again at 0 in the second case, because the Stop of the first case ended
            // its thread.
            EXPECT_EQ(downstream.stamps[i], static_cast<REFERENCE_TIME>(i) * TestStream::kFrame);
            // Never before its time (a millisecond for the clocks' rounding).
            EXPECT_GE(downstream.arrivals[i] - wallStart, downstream.stamps[i] - 10000) << i;
        }
        // For 2 s of wall time, CPU time must stay under 0.5 s. A loop that polls the clock would
        // exceed it.
        EXPECT_LT(cpu, wall / 4) << "the stream keeps a core busy";
    }
}

TEST_F(StreamTest, PauseHoldsTheSamplesAndRunContinuesWithoutABurst) {
    ASSERT_EQ(source->stream->Connect(&downstream, nullptr), S_OK);
    source->stream->stamp = true;
    // Run(0) on the fixture filter, which has no clock set.
    ASSERT_EQ(source->Run(0), S_OK);
    while (downstream.received < 5) ASSERT_TRUE(downstream.sampleArrived.Wait());
    ASSERT_EQ(source->Pause(), S_OK);
    // One sample may have been on its way when Pause came.
    const int atPause = downstream.received + 1;
    Sleep(1000);
    EXPECT_LE(downstream.received, atPause) << "samples while paused";

    // Only arrivals from this instant on are counted as belonging to the resumed run.
    const REFERENCE_TIME resumed = SteadyNow();
    ASSERT_EQ(source->Run(0), S_OK);
    Sleep(1000);
    ASSERT_EQ(source->Stop(), S_OK);
    // The stream time stood still while paused: the samples due then are not made up at once.
    EXPECT_LE(downstream.ArrivedSince(resumed), 17);
    // One second at 15 samples a second gives about 15, checked as 12 to 17.
    EXPECT_GE(downstream.ArrivedSince(resumed), 12);
    // 2000000 units is 0.2 s, in which about 3 samples are due. More than 4 would mean the samples
    // due during the pause were made up at once.
    EXPECT_LE(downstream.ArrivedSince(resumed) - downstream.ArrivedSince(resumed + 2000000), 4) << "a burst after Run";
    std::lock_guard<std::mutex> g(downstream.lock);
    // Stamps stay continuous across the pause because the thread, and so the stamp count, lives
    // on.
    for (size_t i = 0; i < downstream.stamps.size(); ++i)
        EXPECT_EQ(downstream.stamps[i], static_cast<REFERENCE_TIME>(i) * TestStream::kFrame) << "stamps jump at " << i;
}

// An application that releases a running filter: the thread may wait for its time or for a free
// sample that the sink keeps; the release must end it all the same.
TEST(StreamRelease, ReleasingARunningFilterEndsItsThreadWhateverItWaitsFor) {
    // There is no fixture here, so this test joins and leaves the multithreaded apartment itself.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // First the thread waits for a stamp's time; then the sink keeps both samples, so the thread
    // waits for a free one.
    for (bool sinkKeepsSamples : {false, true}) {
        SCOPED_TRACE(sinkKeepsSamples ? "waiting for a free sample" : "waiting for the next stamp");
        FakeInputPin downstream;
        downstream.hold = sinkKeepsSamples;
        // No graph is joined; only the pin and the thread matter here.
        auto* source = new TestSource();
        source->NonDelegatingAddRef();
        source->stream->stamp = true;
        ASSERT_EQ(source->stream->Connect(&downstream, nullptr), S_OK);
        ASSERT_EQ(source->Run(0), S_OK);
        while (downstream.received < 2) ASSERT_TRUE(downstream.sampleArrived.Wait());
        // A count of 0 means the AddRef above was the only reference.
        EXPECT_EQ(source->NonDelegatingRelease(), 0u);  // returns: the thread has ended
        const int after = downstream.received;
        // A 200 ms pause shows that nothing more was delivered after the release.
        Sleep(200);
        EXPECT_EQ(downstream.received, after);
    }
    CoUninitialize();
}

}  // namespace
