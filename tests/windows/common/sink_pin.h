// What every hand-written sink of the filter tests shares: the clocks they measure with, and the
// parts of an input pin that behave like a capture sink's (no allocator of its own, samples taken
// as they come, never blocking) whatever else the test's pin records.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

namespace lnt::test {

// A steady clock in 100 ns units.
inline REFERENCE_TIME SteadyNow() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<REFERENCE_TIME>(static_cast<double>(c.QuadPart) * 1e7 / static_cast<double>(f.QuadPart));
}

// CPU time of this process so far, 100 ns units.
inline REFERENCE_TIME ProcessCpuTime() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto v = [](const FILETIME& t) { return static_cast<REFERENCE_TIME>(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    return v(kernel) + v(user);
}

class SinkPinBase : public IPin, public IMemInputPin {
public:
    IMemAllocator* allocator = nullptr;  // the one the upstream pin chose and told us about

    virtual ~SinkPinBase() { DropAllocator(); }
    void DropAllocator() {
        if (allocator) allocator->Release();
        allocator = nullptr;
    }

    // IPin: only the upstream pin connects.
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override {
        *dir = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override {
        *types = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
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
        DropAllocator();
        allocator = a;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }
};

}  // namespace lnt::test
