// Writing and removing the COM server keys of an in-process class under HKEY_CLASSES_ROOT.
// Called from DllRegisterServer/DllUnregisterServer on the caller's thread.
#pragma once

#include <windows.h>

namespace dshow {

// "CLSID\{...}", the class key's name below HKEY_CLASSES_ROOT.
void ClassKeyName(REFCLSID clsid, wchar_t (&name)[64]) noexcept;

// CLSID\{clsid} (default value: description) and its InprocServer32 key (default value: the
// module path; ThreadingModel). A registry error comes back as HRESULT_FROM_WIN32.
HRESULT RegisterServer(REFCLSID clsid, const wchar_t* description, const wchar_t* modulePath,
                       const wchar_t* threadingModel) noexcept;

// Removes parent\name and every key below it, deepest first. A missing key is no error.
void RemoveKeyTree(HKEY parent, const wchar_t* name) noexcept;

// RemoveKeyTree of the class key; always S_OK.
HRESULT UnregisterServer(REFCLSID clsid) noexcept;

}  // namespace dshow
