/*
 * Keeps a process-wide count of live objects and gives each object its own reference count behind
 * a non-delegating IUnknown. The owner that delegating calls go to is the outer object when
 * aggregated, otherwise the object's own non-delegating side. Construction and destruction raise
 * and lower the global count, and ActiveObjectCount reads it atomically by exchanging 0 for 0.
 */
#include "dshow/unknown.h"

namespace dshow {
namespace {
volatile LONG g_cActiveObjects = 0;
}

LONG ActiveObjectCount() noexcept { return InterlockedCompareExchange(&g_cActiveObjects, 0, 0); }

// Checks neither pointer: callers test ppv first, and itf is dereferenced.
HRESULT GetInterface(IUnknown* itf, void** ppv) noexcept {
    *ppv = itf;
    itf->AddRef();
    return S_OK;
}

CUnknown::CUnknown(IUnknown* outer) noexcept
    : m_pOwner(outer ? outer : AsNonDelegatingUnknown()) {
    InterlockedIncrement(&g_cActiveObjects);
}

CUnknown::~CUnknown() { InterlockedDecrement(&g_cActiveObjects); }

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) return GetInterface(AsNonDelegatingUnknown(), ppv);
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
    LONG left = InterlockedDecrement(&m_cRef);
    if (left == 0) {
        // A destructor that hands out and drops a reference of its own must not come back here.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

}  // namespace dshow
