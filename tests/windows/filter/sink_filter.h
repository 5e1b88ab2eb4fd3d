// A sink filter like the capture sinks of video applications (ffmpeg's, a browser's): one input
// pin that takes every sample the moment it comes and returns at once, never waiting for the
// sample's time. It joins a real graph of wine's runtime, so the graph's clock and its start
// times reach the source as they do in those applications.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "../common/sink_pin.h"

#include <mutex>
#include <vector>

namespace lnt::test {

struct Arrival {
    REFERENCE_TIME start = -1, stop = -1;  // -1: not stamped
    REFERENCE_TIME at = 0;                 // SteadyNow() when it came
    long length = 0;                       // the sample's actual data length
    int firstByte = -1;                    // the first byte of its picture, -1: none
};


class TakeAllSink final : public IBaseFilter {
public:
    // Created with one reference, which the creator owns.
    static TakeAllSink* Create();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD ms, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

    IPin* Input();
    // When not 0: the only frame interval the pin accepts, as a picky application's sink.
    REFERENCE_TIME onlyInterval = 0;
    // What arrived so far (a copy), and forgetting it.
    std::vector<Arrival> Arrivals();
    void Clear();
    size_t Count();
    // Waits until `count` samples arrived since the last Clear.
    bool WaitForCount(size_t count, DWORD timeoutMs);

private:
    class InputPin;
    friend class InputPin;
    TakeAllSink();
    ~TakeAllSink();
    void Record(IMediaSample* sample);

    volatile LONG refs_ = 1;
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;
    InputPin* pin_;
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    size_t target_ = SIZE_MAX;
    HANDLE reached_;
};

}  // namespace lnt::test
