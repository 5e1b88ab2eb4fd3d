// The class factory and the DLL entry points of a COM server built on the kit. The server's
// shim owns a table of factory templates and forwards its exports to these functions.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <span>

#include "dshow/unknown.h"

namespace dshow {

// Creates an object for a class factory; sets *hr to a failure when the object is unusable
// (the factory then destroys it) and returns null only when it cannot be allocated.
using CreateFunction = CUnknown* (*)(IUnknown* outer, HRESULT* hr);
// Called with TRUE at process attach and FALSE at detach.
using InitRoutine = void (*)(BOOL loading, const CLSID* clsid);

struct FactoryTemplate {
    const wchar_t* name;
    const CLSID* clsid;
    CreateFunction create;
    InitRoutine init;
};

using FactoryTable = std::span<const FactoryTemplate>;

// One factory for one table entry. Any thread.
class CClassFactory final : public CUnknown, public IClassFactory {
public:
    explicit CClassFactory(const FactoryTemplate& entry) noexcept;
    DSHOW_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    const FactoryTemplate& m_entry;
};

// DllMain: the loader thread, under the loader lock, so nothing heavy.
BOOL DllEntry(HINSTANCE instance, DWORD reason, FactoryTable table) noexcept;
// The module recorded at process attach; null in a program that links the kit statically.
HINSTANCE ModuleInstance() noexcept;

// DllGetClassObject and DllCanUnloadNow: any thread.
HRESULT GetClassObject(FactoryTable table, REFCLSID clsid, REFIID riid, void** ppv) noexcept;
HRESULT CanUnloadNow() noexcept;
LONG ServerLockCount() noexcept;

}  // namespace dshow
