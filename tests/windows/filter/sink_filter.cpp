/*
 * Implements a bare DirectShow sink filter with one video input pin. For each sample it receives,
 * it records the time stamps, arrival time, length and first byte, then returns at once. The pin
 * has no reference count of its own and forwards AddRef and Release to the filter, which deletes
 * the pin in its destructor. The pin enumerator holds a pin reference, which in turn keeps the
 * filter alive. Receive runs on the upstream streaming thread and appends under mutex_, setting
 * the manual-reset reached_ event when the count given to WaitForCount is met.
 */
#include "sink_filter.h"

#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstring>

namespace lnt::test {

namespace {

constexpr CLSID kClsidTakeAllSink = {0x5a1e0c2b, 0x7d31, 0x4e55, {0x9a, 0x10, 0x2b, 0x44, 0x61, 0x0d, 0x3c, 0x71}};

// Frees the format block, drops the pUnk reference, then zeroes the struct so a second call does
// nothing.
void FreeType(AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk) mt.pUnk->Release();
    mt = AM_MEDIA_TYPE{};
}

// The filter's one pin, once.
class OnePinEnum final : public IEnumPins {
public:
    // Starts with one reference, owned by the caller, and holds a reference on the pin until its
    // last Release. done_ lets Clone copy the position.
    explicit OnePinEnum(IPin* pin, bool done = false) : pin_(pin), done_(done) { pin_->AddRef(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IEnumPins) {
            *ppv = static_cast<IEnumPins*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            pin_->Release();
            delete this;
        }
        return n;
    }
    // Hands out the pin at most once per pass. Asking for 3 the first time yields 1 pin and
    // S_FALSE, asking for 1 yields S_OK, and every later call yields 0 and S_FALSE until Reset.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        ULONG got = 0;
        if (count > 0 && !done_) {
            pins[0] = pin_;
            pin_->AddRef();
            done_ = true;
            got = 1;
        }
        if (fetched) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    // Skipping 1 from the start returns S_OK. Skipping more, or skipping after the pin was taken,
    // returns S_FALSE, and either way the enumerator ends up at its end.
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        if (count == 0) return S_OK;
        bool was = done_;
        done_ = true;
        return !was && count == 1 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        done_ = false;
        return S_OK;
    }
    // The clone keeps the current position, so a clone made after Next is already finished.
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
        *out = new OnePinEnum(pin_, done_);
        return S_OK;
    }

private:
    volatile LONG refs_ = 1;
    IPin* pin_;
    bool done_;
};

}  // namespace

class TakeAllSink::InputPin final : public SinkPinBase {
public:
    explicit InputPin(TakeAllSink* owner) : owner_(owner) {}
    ~InputPin() {
        if (peer_) peer_->Release();
        FreeType(mt_);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPin) *ppv = static_cast<IPin*>(this);
        else if (riid == IID_IMemInputPin) *ppv = static_cast<IMemInputPin*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // Forwarding means a pin reference keeps the filter alive, and the pin itself is freed only by
    // the filter's destructor.
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }

    // Refuses null arguments, a second connection and any type QueryAccept rejects. On success it
    // keeps a reference to the upstream pin and a deep copy of the type with its own format block
    // and no pUnk, so the caller's type may be freed afterwards.
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* from, const AM_MEDIA_TYPE* mt) override {
        if (!from || !mt) return E_POINTER;
        if (peer_) return VFW_E_ALREADY_CONNECTED;
        if (QueryAccept(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        peer_ = from;
        peer_->AddRef();
        FreeType(mt_);
        mt_ = *mt;
        mt_.pUnk = nullptr;
        if (mt->cbFormat) {
            mt_.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(mt->cbFormat));
            std::memcpy(mt_.pbFormat, mt->pbFormat, mt->cbFormat);
        }
        return S_OK;
    }
    // Returns S_FALSE when unconnected because there is nothing to drop.
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        if (!peer_) return S_FALSE;
        peer_->Release();
        peer_ = nullptr;
        DropAllocator();
        return S_OK;
    }
    // *pin is written before the check, so an unconnected pin leaves the caller holding null.
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        *pin = peer_;
        if (!peer_) return VFW_E_NOT_CONNECTED;
        peer_->AddRef();
        return S_OK;
    }
    // The caller receives its own copy of the format block to free; pUnk is null, as stored at
    // connection.
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mt) override {
        if (!peer_) return VFW_E_NOT_CONNECTED;
        *mt = mt_;
        if (mt_.cbFormat) {
            mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(mt_.cbFormat));
            std::memcpy(mt->pbFormat, mt_.pbFormat, mt_.cbFormat);
        }
        return S_OK;
    }
    // The filter reference added here belongs to the caller, who has to release it.
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override {
        info->pFilter = owner_;
        owner_->AddRef();
        info->dir = PINDIR_INPUT;
        std::wcscpy(info->achName, L"In");
        return S_OK;
    }
    // sizeof L"In" counts the terminating null: 3 wide characters, 6 bytes. The caller frees the
    // string with CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof L"In"));
        std::wcscpy(*id, L"In");
        return S_OK;
    }
    // Any video type passes unless onlyInterval is set. Then only a FORMAT_VideoInfo type with a
    // whole VIDEOINFOHEADER and an equal AvgTimePerFrame is accepted. For example, onlyInterval
    // 333333 accepts a 333333 type and rejects 400000.
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mt) override {
        if (mt->majortype != MEDIATYPE_Video) return S_FALSE;
        if (owner_->onlyInterval && (mt->formattype != FORMAT_VideoInfo || mt->cbFormat < sizeof(VIDEOINFOHEADER) ||
                                     reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame !=
                                         owner_->onlyInterval))
            return S_FALSE;
        return S_OK;
    }

    // Returns without waiting for the sample's time, so upstream may deliver as fast as it
    // produces.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
        owner_->Record(sample);
        return S_OK;
    }
    // Records every sample and reports all n as processed.
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long n, long* done) override {
        for (long i = 0; i < n; ++i) owner_->Record(samples[i]);
        *done = n;
        return S_OK;
    }

private:
    TakeAllSink* owner_;
    IPin* peer_ = nullptr;
    AM_MEDIA_TYPE mt_{};
};

// Constructor and destructor are private, so Create is the only way to make one and Release
// reaching zero the only way to delete it.
TakeAllSink* TakeAllSink::Create() { return new TakeAllSink(); }

TakeAllSink::TakeAllSink() : pin_(new InputPin(this)), reached_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// Deleting pin_ drops its peer reference and stored type; the clock reference taken in
// SetSyncSource is released here.
TakeAllSink::~TakeAllSink() {
    delete pin_;
    if (clock_) clock_->Release();
    CloseHandle(reached_);
}

HRESULT STDMETHODCALLTYPE TakeAllSink::QueryInterface(REFIID riid, void** ppv) {
    // IMediaFilter and IPersist are bases of IBaseFilter, so the one pointer answers all four
    // interfaces.
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
        *ppv = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE TakeAllSink::AddRef() { return InterlockedIncrement(&refs_); }
ULONG STDMETHODCALLTYPE TakeAllSink::Release() {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
}
HRESULT STDMETHODCALLTYPE TakeAllSink::GetClassID(CLSID* clsid) {
    *clsid = kClsidTakeAllSink;
    return S_OK;
}
// The state calls only store the state; Record takes samples in any state.
HRESULT STDMETHODCALLTYPE TakeAllSink::Stop() {
    state_ = State_Stopped;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE TakeAllSink::Pause() {
    state_ = State_Paused;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE TakeAllSink::Run(REFERENCE_TIME) {
    state_ = State_Running;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE TakeAllSink::GetState(DWORD, FILTER_STATE* state) {
    *state = state_;
    return S_OK;
}
// AddRef comes before Release, so setting the same clock again cannot free it.
HRESULT STDMETHODCALLTYPE TakeAllSink::SetSyncSource(IReferenceClock* clock) {
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE TakeAllSink::GetSyncSource(IReferenceClock** clock) {
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
}
// Each call returns a fresh enumerator whose one reference the caller owns.
HRESULT STDMETHODCALLTYPE TakeAllSink::EnumPins(IEnumPins** pins) {
    *pins = new OnePinEnum(pin_);
    return S_OK;
}
// Only the id "In" finds the pin; anything else leaves *pin null.
HRESULT STDMETHODCALLTYPE TakeAllSink::FindPin(LPCWSTR id, IPin** pin) {
    *pin = nullptr;
    if (std::wcscmp(id, L"In") != 0) return VFW_E_NOT_FOUND;
    *pin = pin_;
    pin_->AddRef();
    return S_OK;
}
// The graph reference added here belongs to the caller.
HRESULT STDMETHODCALLTYPE TakeAllSink::QueryFilterInfo(FILTER_INFO* info) {
    std::wcscpy(info->achName, L"Take-all sink");
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE TakeAllSink::JoinFilterGraph(IFilterGraph* graph, LPCWSTR) {
    graph_ = graph;  // not referenced: the graph holds the filter
    return S_OK;
}
HRESULT STDMETHODCALLTYPE TakeAllSink::QueryVendorInfo(LPWSTR* info) {
    *info = nullptr;
    return E_NOTIMPL;
}

IPin* TakeAllSink::Input() { return pin_; }

// Times and data are read before taking the lock, so only the append and the count check are
// serialized. A sample without times keeps -1 for both, and an empty sample keeps firstByte -1.
void TakeAllSink::Record(IMediaSample* sample) {
    Arrival a;
    a.at = SteadyNow();
    if (FAILED(sample->GetTime(&a.start, &a.stop))) a.start = a.stop = -1;
    a.length = sample->GetActualDataLength();
    BYTE* data = nullptr;
    if (SUCCEEDED(sample->GetPointer(&data)) && data && a.length > 0) a.firstByte = data[0];
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.push_back(std::move(a));
    // target_ is SIZE_MAX except while WaitForCount waits, so nothing is signalled outside a wait.
    if (arrivals_.size() >= target_) SetEvent(reached_);
}

std::vector<Arrival> TakeAllSink::Arrivals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
}

// Only the list is emptied; reached_ and target_ are left as they are.
void TakeAllSink::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.clear();
}

size_t TakeAllSink::Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_.size();
}

// Returns at once when enough samples have arrived. Otherwise it sets the target and resets the
// event under the lock Record takes, so a sample arriving before the wait still signals. target_
// goes back to SIZE_MAX afterwards, and a timed-out wait still succeeds if the count was reached
// meanwhile.
bool TakeAllSink::WaitForCount(size_t count, DWORD timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (arrivals_.size() >= count) return true;
        target_ = count;
        ResetEvent(reached_);
    }
    bool ok = WaitForSingleObject(reached_, timeoutMs) == WAIT_OBJECT_0;
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = SIZE_MAX;
    return ok || arrivals_.size() >= count;
}

}  // namespace lnt::test
