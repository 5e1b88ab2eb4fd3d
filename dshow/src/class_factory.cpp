/*
 * Serves the DLL's COM entry points from a table of factory entries. GetClassObject makes a
 * CClassFactory for the entry whose clsid matches, and that factory calls the entry's create
 * function. DllEntry runs each entry's init on process attach and again on detach. The server lock
 * count here and the live-object count from unknown.h together decide CanUnloadNow.
 */
#include "dshow/class_factory.h"

#include <new>

namespace dshow {
namespace {
HINSTANCE g_hInst = nullptr;
// Changed only through Interlocked calls, so LockServer is usable from any thread.
volatile LONG g_cServerLocks = 0;
}  // namespace

CClassFactory::CClassFactory(const FactoryTemplate& entry) noexcept : CUnknown(nullptr), m_entry(entry) {}

HRESULT STDMETHODCALLTYPE CClassFactory::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object hands the outer object its inner unknown and nothing else.
    if (outer && riid != IID_IUnknown) return E_NOINTERFACE;

    HRESULT hr = S_OK;
    // create reports its outcome two ways: through the returned object and through hr. A null
    // object with S_OK counts as E_OUTOFMEMORY, and an object returned with a failure code is
    // deleted.
    CUnknown* object = m_entry.create(outer, &hr);
    if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // A reference is held across the QueryInterface so the object has a counted owner during the
    // call. On success the count then rests on the reference the QueryInterface took.
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL lock) {
    if (lock)
        InterlockedIncrement(&g_cServerLocks);
    else
        InterlockedDecrement(&g_cServerLocks);
    return S_OK;
}

BOOL DllEntry(HINSTANCE instance, DWORD reason, FactoryTable table) noexcept {
    if (reason == DLL_PROCESS_ATTACH) {
        // No per-thread attach or detach notifications are wanted, so only process events reach
        // this function.
        DisableThreadLibraryCalls(instance);
        g_hInst = instance;
        for (const auto& entry : table)
            if (entry.init) entry.init(TRUE, entry.clsid);
    } else if (reason == DLL_PROCESS_DETACH) {
        for (const auto& entry : table)
            if (entry.init) entry.init(FALSE, entry.clsid);
    }
    return TRUE;
}

HINSTANCE ModuleInstance() noexcept { return g_hInst; }

HRESULT GetClassObject(FactoryTable table, REFCLSID clsid, REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (const auto& entry : table) {
        if (*entry.clsid != clsid) continue;
        // Every call makes a new factory, and the QueryInterface takes its first reference.
        auto* factory = new (std::nothrow) CClassFactory(entry);
        if (!factory) return E_OUTOFMEMORY;
        return factory->NonDelegatingQueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Compare-exchange of 0 with 0 reads the count atomically without changing it.
LONG ServerLockCount() noexcept { return InterlockedCompareExchange(&g_cServerLocks, 0, 0); }

HRESULT CanUnloadNow() noexcept {
    // Unloading is allowed only with no live objects and no outstanding server locks. Using <= 0
    // also covers a count driven below zero by extra unlocks.
    return (ServerLockCount() <= 0 && ActiveObjectCount() == 0) ? S_OK : S_FALSE;
}

}  // namespace dshow
