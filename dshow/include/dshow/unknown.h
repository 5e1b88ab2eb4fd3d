// The COM object base of the kit: reference counting, aggregation through a non-delegating
// IUnknown, and a process-wide count of live objects that DllCanUnloadNow consults.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace dshow {

// The inner IUnknown of an aggregatable object. Its first three slots have the layout of
// IUnknown, so an aggregating outer object can hold it as an IUnknown.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Number of kit objects alive in the process (any thread).
LONG ActiveObjectCount() noexcept;

// Stores itf in *ppv with one reference added; always S_OK.
HRESULT GetInterface(IUnknown* itf, void** ppv) noexcept;

// A reference-counted object. It starts with no reference; the first QueryInterface takes one.
// Not aggregated, its owner is its own non-delegating unknown; aggregated, the outer object.
class CUnknown : public INonDelegatingUnknown {
public:
    explicit CUnknown(IUnknown* outer) noexcept;
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // Any thread.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    IUnknown* GetOwner() const noexcept { return m_pOwner; }
    IUnknown* AsNonDelegatingUnknown() noexcept {
        return reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this));
    }

private:
    volatile LONG m_cRef = 0;
    IUnknown* const m_pOwner;
};

}  // namespace dshow

// The public IUnknown of an object built on CUnknown: everything goes to the owner, which is
// the object itself unless it is aggregated.
#define DSHOW_DECLARE_IUNKNOWN                                                             \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {           \
        return GetOwner()->QueryInterface(riid, ppv);                                      \
    }                                                                                      \
    ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }             \
    ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }
